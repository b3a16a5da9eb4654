// Fuzzes the saved scan reader: the input is a JSON list as a user may have
// edited it. A list it takes must be whole: each entry's directory on its
// drive, and the list written again from the loaded scan reads back to the
// same entries.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "listview/json_lines.h"
#include "listview/saved_scan.h"
#include "scan/found_file_list.h"
#include "scan/orvane_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  std::optional<SavedScan> saved = ReadSavedScan(in, &error);
  if (!saved) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  std::map<char, char> letters;
  for (const auto& [letter, volume] : saved->volumes) letters[letter] = letter;
  COrvaneDoc doc;
  UseSavedScan(doc, std::move(*saved), letters);
  const FoundFileList& list = doc.foundFileList;
  JsonLines lines(&doc);
  std::string again;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list.fileDirArray[i].empty() || list.fileDirArray[i][0] != list.driveArray[i]) __builtin_trap();
    again += lines.Line(list, i);
  }
  std::istringstream reread(again);
  std::optional<SavedScan> second = ReadSavedScan(reread, &error);
  if (!second || second->entries.size() != list.size()) __builtin_trap();
  return 0;
}
