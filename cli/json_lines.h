// The JSON output of `quorvel-cli scan`: one object per entry of the found-file
// list, on a line of its own, built in one reused buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/found_file.h"

struct FoundFileList;

class JsonLines {
 public:
  JsonLines();

  // Entry `itemNum`'s line, ending in "\n": name and directory escaped by
  // AppendJsonString, the last-write time as local ISO 8601 or null; for a
  // picture that records them, "taken" (when it was taken, local ISO 8601)
  // and "camera" (its maker and model). Valid until the next call.
  std::string_view Line(const FoundFileList& list, size_t itemNum);

 private:
  // The condition's text as a JSON string, quoted and escaped once.
  const std::string& ConditionJson(Condition condition) const;

  std::string line_;
  std::string damaged_, hopeless_, poor_, good_, excellent_, directory_;
};
