// Small helpers of the platform tests: a scratch directory, running a tool,
// and making volumes with the real formatting tools.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_support.h"  // ReadWholeFile

// A directory under $TMPDIR (or /tmp), removed with its contents at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command quietly; true when it exited with status 0.
inline bool RunQuietly(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Formats an image file with mkfs.fat (`fatBits` 12, 16 or 32) of `kib` KiB;
// `extra` adds options. True on success.
inline bool MakeFatImage(const std::string& path, int fatBits, int kib, const std::string& extra = "") {
  return RunQuietly("mkfs.fat -C -F " + std::to_string(fatBits) + " " + extra + " '" + path + "' " +
                    std::to_string(kib));
}

// Formats an image file of `mib` MiB with mkntfs. True on success.
inline bool MakeNtfsImage(const std::string& path, int mib, const std::string& extra = "") {
  return RunQuietly("truncate -s " + std::to_string(mib) + "M '" + path + "' && mkntfs -F -q " + extra + " '" +
                    path + "'");
}
