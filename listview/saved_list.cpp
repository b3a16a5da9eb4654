/*
 * Writes the found-file list as tab-separated lines: SaveFileList opens the file, WriteSavedList
 * loops over the entries and SavedListLine formats each one.
 */
#include "listview/saved_list.h"

#include <fstream>

#include "listview/chunked_writer.h"
#include "listview/list_text.h"
#include "listview/text_escape.h"
#include "resources/strings.h"
#include "scan/found_file_list.h"
#include "ui/user_interface.h"

std::string SavedListLine(const FoundFileList& list, size_t itemNum) {
  FILETIME time{list.fileTimeLowArray[itemNum], list.fileTimeHighArray[itemNum]};
  std::string line = EscapeListField(list.fileNameArray[itemNum]);
  line += '\t';
  line += EscapeListField(list.fileDirArray[itemNum]);
  line += '\t';
  line += SizeText(list.fileSizeArray[itemNum]);
  line += '\t';
  line += DateText(time);
  line += '\t';
  line += ConditionText(list.conditionArray[itemNum]);
  line += '\t';
  line += FormatText("%ld", static_cast<long>(list.mftNumArray[itemNum]));
  line += "\r\n";
  return line;
}

bool WriteSavedList(std::ostream& out, const FoundFileList& list) {
  // The lines go out in large chunks, not one write per entry.
  ChunkedWriter writer([&out](const char* data, size_t size) {
    out.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  });
  // Stops after a failed write, since the writer's lambda leaves the failure in the state of
  // `out`.
  for (size_t i = 0; i < list.fileNameArray.size() && out; ++i) writer.Add(SavedListLine(list, i));
  // Sends what the writer still holds before the stream itself is flushed and its state read.
  writer.Flush();
  out.flush();
  return static_cast<bool>(out);
}

bool SaveFileList(const std::string& path, const FoundFileList& list) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  bool ok = out.is_open() && WriteSavedList(out, list);
  if (ok) {
    // Closing can still fail to write buffered data, so success is decided only after it.
    out.close();
    ok = !out.fail();
  }
  if (!ok) AppMessageBox(IDS_CANNOT_OPEN_FILE, MB_OK | MB_SETFOREGROUND);
  return ok;
}
