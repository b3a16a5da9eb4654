// Helpers of the recovery tests: temporary folders, running the real tools,
// crafting FAT volumes with mkfs.fat, and loading a volume for LowLevelRecover.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "scan/orvane_doc.h"
#include "sample_support.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace recover_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-recover-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

inline std::string Sha256Of(const std::string& path) { return Sha256Hex(ReadWholeFile(path)); }

inline void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct CommandResult {
  int status = -1;
  std::string output;  // stdout
};

// Runs a shell command (with the system tool folders on PATH); stdout is captured.
inline CommandResult RunShell(const std::string& command) {
  CommandResult r;
  r.output = RunCommand("PATH=\"$PATH:/usr/sbin:/sbin\" " + command, &r.status);
  return r;
}

inline bool HaveTool(const std::string& tool) { return RunShell("command -v " + tool + " >/dev/null 2>&1").status == 0; }

// The first word a hashing tool prints for a file ("md5sum", "sha256sum").
inline std::string HashOf(const std::string& tool, const std::string& path) {
  std::string out = RunShell(tool + " " + Quote(path)).output;
  return out.substr(0, out.find(' '));
}

// The names in `dir`, the recovery's manifest (recovery.json) aside.
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "recovery.json") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A FAT image made by mkfs.fat, with its geometry read from the boot sector
// here (independently of the program), and raw access to clusters and FAT entries.
class FatImage {
 public:
  // mkfs.fat -F bits -s 1 -S 512 -C path sizeKiB
  FatImage(const std::string& path, int fatBits, int sizeKiB) : path_(path) {
    CommandResult r = RunShell("mkfs.fat -F " + std::to_string(fatBits) + " -s 1 -S 512 -i 12345678 -C " + Quote(path) +
                          " " + std::to_string(sizeKiB) + " >/dev/null 2>&1");
    if (r.status != 0) throw std::runtime_error("mkfs.fat failed");
    image_ = ReadAll(path);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(Byte(o) | (Byte(o + 1) << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    bytesPerSector = u16(0x0B);
    bytesPerCluster = bytesPerSector * Byte(0x0D);
    reserved = u16(0x0E);
    fats = Byte(0x10);
    uint32_t rootEntries = u16(0x11);
    uint32_t totalSectors = u16(0x13) ? u16(0x13) : u32(0x20);
    sectorsPerFat = u16(0x16) ? u16(0x16) : u32(0x24);
    bits = fatBits;
    uint32_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    uint32_t firstData = reserved + fats * sectorsPerFat + rootSectors;
    fileArea = static_cast<uint64_t>(firstData) * bytesPerSector;
    clusters = (totalSectors - firstData) / Byte(0x0D);
    lastCluster = clusters + 1;
  }

  // Fills every data cluster with a text naming it, so that any cluster's
  // bytes are known: "<cluster n> " repeated.
  void FillClusters() {
    for (uint32_t c = 2; c <= lastCluster; ++c) {
      std::string data = ClusterPattern(c);
      std::memcpy(image_.data() + Offset(c), data.data(), data.size());
    }
  }
  std::string ClusterPattern(uint32_t cluster) const {
    std::string unit = "<cluster " + std::to_string(cluster) + "> ";
    std::string data;
    while (data.size() < bytesPerCluster) data += unit;
    data.resize(bytesPerCluster);
    return data;
  }
  std::string Cluster(uint32_t cluster) const { return image_.substr(Offset(cluster), bytesPerCluster); }
  uint64_t Offset(uint32_t cluster) const { return fileArea + static_cast<uint64_t>(cluster - 2) * bytesPerCluster; }

  // Sets the entry of `cluster` in every FAT copy.
  void SetFatEntry(uint32_t cluster, uint32_t value) {
    for (uint32_t f = 0; f < fats; ++f) {
      size_t base = static_cast<size_t>(reserved + f * sectorsPerFat) * bytesPerSector;
      if (bits == 12) {
        size_t o = base + cluster * 3 / 2;
        uint32_t word = Byte(o) | (Byte(o + 1) << 8);
        word = (cluster & 1) ? ((word & 0x000F) | ((value & 0xFFF) << 4)) : ((word & 0xF000) | (value & 0xFFF));
        image_[o] = static_cast<char>(word & 0xFF);
        image_[o + 1] = static_cast<char>(word >> 8);
      } else {
        size_t width = bits / 8;
        for (size_t i = 0; i < width; ++i) image_[base + cluster * width + i] = static_cast<char>(value >> (8 * i));
      }
    }
  }
  uint32_t EndOfChain() const { return bits == 12 ? 0xFFF : bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

  void Save() const { WriteAll(path_, image_); }
  const std::string& path() const { return path_; }
  std::string& bytes() { return image_; }

  uint32_t bytesPerSector = 0, bytesPerCluster = 0, reserved = 0, fats = 0, sectorsPerFat = 0;
  uint32_t clusters = 0, lastCluster = 0;
  int bits = 0;
  uint64_t fileArea = 0;

 private:
  uint32_t Byte(size_t o) const { return static_cast<unsigned char>(image_.at(o)); }
  std::string path_;
  std::string image_;
};

// An image attached to a drive letter of its own drive table and loaded into
// a document, as a recovery command loads it; the volume is freed again at
// the end.
class LoadedVolume {
 public:
  explicit LoadedVolume(const std::string& image) {
    letter = drives.Attach(image);
    if (!letter) throw std::runtime_error("cannot attach " + image);
    root = std::string(1, letter) + ":\\";
    doc.operation.drives = &drives;
    doc.operation.currentRootPath = root;
    loaded = LoadVolume(doc.operation.loadedVolume, drives.Source(letter)) != nullptr;
  }
  ~LoadedVolume() {
    FreeVolume(doc.operation.loadedVolume);
  }
  LoadedVolume(const LoadedVolume&) = delete;
  LoadedVolume& operator=(const LoadedVolume&) = delete;

  DriveTable drives;  // declared before the document, which refers to it
  COrvaneDoc doc;
  char letter = 0;
  std::string root;
  bool loaded = false;
};

// Appends one entry to `doc`'s found-file list; returns its itemNum.
inline int32_t AddEntry(COrvaneDoc& doc, const std::string& name, const std::string& directory, uint32_t size,
                        int32_t mftNum, int32_t mftCluster, int32_t firstCluster,
                        Condition condition = Condition::Excellent, uint32_t attributes = 0x20, FILETIME time = {}) {
  FoundFile file;
  file.name = name;
  file.directory = directory;
  file.drive = directory.empty() ? '\0' : directory[0];  // as a scan gives it: the letter of its root path
  file.size = size;
  file.attributes = attributes;
  file.lastWrite = time;
  file.condition = condition;
  file.mftNum = mftNum;
  file.mftCluster = mftCluster;
  file.firstCluster = firstCluster;
  return AddFoundFile(doc, nullptr, std::move(file));
}

}  // namespace recover_test
