// The names one multi-file recovery has taken: for every output path that is
// taken, the counter its next copy tries first. A card whose folders were
// lost holds thousands of "~.jpg"; without this every copy would try
// ~.jpg, ~[1].jpg, ... up to the first free one again, which makes recovering
// N files of one name cost N²/2 attempts to create a file. Only names this
// recovery found taken are skipped, so the names come out as they would
// without it: name.ext, name[1].ext, name[2].ext ...
#pragma once

#include <string>
#include <unordered_map>

class UniqueNames {
 public:
  // The counter to try first for `path` (a directory joined with a safe
  // name): 0 (the name as it is) when nothing is known of it.
  int FirstCounter(const std::string& path) const {
    const auto found = next_.find(path);
    return found == next_.end() ? 0 : found->second;
  }
  // Counters up to `counter` (0: the name itself) are taken for `path`.
  void Taken(const std::string& path, int counter) { next_[path] = counter + 1; }

 private:
  std::unordered_map<std::string, int> next_;
};
