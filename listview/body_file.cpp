/*
 * Turns one index into the parallel columns of the found-file list into one timeline line. The
 * path is joined and escaped before the numeric fields are appended in the format's fixed order.
 * No state is kept between calls, so lines can be made in whatever order the caller likes.
 */
#include "listview/body_file.h"

#include "base/filetime.h"
#include "listview/text_escape.h"
#include "scan/found_file_list.h"

namespace {

constexpr uint32_t kReadOnlyAttribute = 0x01;

// Seconds since 1970 of UTC ticks; 0 for none or a time before 1970.
int64_t UnixSeconds(uint64_t ticks) {
  if (ticks <= kFileTimeUnixEpoch) return 0;
  return FileTimeToUnixSeconds(U64ToFileTime(ticks));
}

// The path as one field: EscapeListField's form, and '|' as \x7c.
std::string PathField(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  std::string field;
  // The bar is replaced after the escaping, so the backslash added here does not pass through
  // EscapeListField itself.
  for (char c : EscapeListField(path)) {
    if (c == '|')
      field += "\\x7c";
    else
      field += c;
  }
  return field;
}

}  // namespace

std::string BodyFileLine(const FoundFileList& list, size_t i) {
  const FileTimes& times = list.fileTimesArray[i];
  const FILETIME local{list.fileTimeLowArray[i], list.fileTimeHighArray[i]};
  // An entry without a UTC modification time falls back on its local last-write columns, converted
  // to UTC.
  const uint64_t modified = times.modified ? times.modified : UtcTicksOfLocal(local);
  const int32_t mft = list.mftNumArray[i];
  std::string line = "0|" + PathField(list.fileDirArray[i], list.fileNameArray[i]) + "|";
  // Zero and negative record numbers both come out as inode 0.
  line += std::to_string(mft > 0 ? mft : 0);
  line += (list.fileAttrArray[i] & kReadOnlyAttribute) ? "|r/rr-xr-xr-x|0|0|" : "|r/rrwxrwxrwx|0|0|";
  line += std::to_string(list.fileSizeArray[i]) + "|" + std::to_string(UnixSeconds(times.accessed)) + "|" +
          std::to_string(UnixSeconds(modified)) + "|" + std::to_string(UnixSeconds(times.changed)) + "|" +
          std::to_string(UnixSeconds(times.created)) + "\n";
  return line;
}
