// The progress line of a long scan, as the wait dialog and the command line's
// bar show it: time spent, time left once it can be told, bytes read and the
// read rate, files found (per kind in picture rescue).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ProgressFacts {
  double fraction = 0;       // 0 .. 1 of the work done
  double elapsedSeconds = 0;
  uint64_t bytesDone = 0;    // 0 with bytesTotal 0: not a walk over the volume's bytes
  uint64_t bytesTotal = 0;
  uint64_t filesFound = 0;
  std::vector<std::pair<std::string, uint64_t>> kinds;  // ("JPEG", 812) ..., in the order to show
};

// "0:07", "12:05", "1:02:03".
std::string DurationText(double seconds);

// The seconds left, estimated from the rate so far; negative while there is
// no estimate yet (less than 1% done or less than two seconds spent).
double SecondsLeft(const ProgressFacts& facts);

// "0:42 spent, about 3:10 left" and, as far as known, "; 1.2 GB of 8 GB read
// at 45.3 MB/s; 1,234 files found (812 JPEG, 20 PNG)".
std::string ProgressText(const ProgressFacts& facts);
