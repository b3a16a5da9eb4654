// Helpers of the volume tests: running The Sleuth Kit and reading its answers,
// patching bytes of an image, loading an image through the drive table.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "platform_support.h"
#include "volume/system_services.h"

namespace volume_test {

// The standard output of a shell command.
inline std::string Capture(const std::string& command) { return RunCommand(command + " 2>/dev/null"); }

// The first number that `pattern`'s group 1 matches in `text`, or -1.
inline int64_t Number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return -1;
  return std::stoll(m[1].str());
}

// What fsstat says of an image; type empty when it does not know the image.
struct Fsstat {
  std::string type;  // "FAT12", "FAT16", "FAT32", "NTFS"
  int64_t sectorSize = -1;
  int64_t clusterSize = -1;
  int64_t lastCluster = -1;       // "Total Cluster Range: a - b"
  int64_t clusterAreaStart = -1;  // FAT: first sector of cluster 2
  int64_t fatStart = -1;          // FAT: first sector of FAT 0
  int64_t fatEnd = -1;
  int64_t mftStart = -1;          // NTFS
  int64_t recordSize = -1;        // NTFS
};

inline Fsstat RunFsstat(const std::string& image) {
  Fsstat f;
  // The Sleuth Kit 4.11 loops without end on some exFAT volumes (a quick-
  // formatted one): no answer after 20 seconds counts as not knowing the image.
  std::string out = Capture("timeout 20 fsstat '" + image + "'");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(File System Type: (\w+))"))) return f;
  f.type = m[1].str();
  f.sectorSize = Number(out, R"(Sector Size: (\d+))");
  f.clusterSize = Number(out, R"(Cluster Size: (\d+))");
  f.lastCluster = Number(out, R"(Total Cluster Range: \d+ - (\d+))");
  f.clusterAreaStart = Number(out, R"(Cluster Area: (\d+) -)");
  f.fatStart = Number(out, R"(\* FAT 0: (\d+) -)");
  f.fatEnd = Number(out, R"(\* FAT 0: \d+ - (\d+))");
  f.mftStart = Number(out, R"(First Cluster of MFT: (\d+))");
  if (f.type == "exFAT") {
    f.lastCluster = Number(out, R"(Cluster Range: \d+ - (\d+))");
    f.clusterAreaStart = Number(out, R"(Cluster Heap: (\d+) -)");
    f.fatStart = Number(out, R"(\* FAT 1: (\d+) -)");
    f.fatEnd = Number(out, R"(\* FAT 1: \d+ - (\d+))");
  }
  f.recordSize = Number(out, R"(Size of MFT Entries: (\d+))");
  return f;
}

// blkls' allocation status of every block ("Sector" units on FAT, "Cluster" on NTFS).
inline std::vector<bool> AllocatedBlocks(const std::string& image) {
  std::vector<bool> allocated;
  std::string out = Capture("blkls -l -e '" + image + "'");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    // Lines "block|a" or "block|f"; the header lines do not begin with a digit.
    size_t bar = out.find('|', pos);
    if (bar != std::string::npos && bar + 1 < end && out[pos] >= '0' && out[pos] <= '9') {
      size_t block = std::stoull(out.substr(pos, bar - pos));
      if (allocated.size() <= block) allocated.resize(block + 1);
      allocated[block] = out[bar + 1] == 'a';
    }
    pos = end + 1;
  }
  return allocated;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadWholeFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Number of open file descriptors of this process.
inline int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}


}  // namespace volume_test
