// Helpers of the scan tests: running one scan of an image in this process and
// reading back what it listed, building and patching small volumes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "listview/saved_list.h"
#include "ntfs/volume_load.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "tests/platform_support.h"
#include "ui/scripted_ui.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

struct ListedFile {
  std::string name;
  std::string directory;
  uint64_t size = 0;
  std::string condition;
  int32_t mft = -1;
  int32_t firstCluster = -1;
  uint32_t attributes = 0;
  FILETIME time;
};

struct ScanResult {
  std::vector<ListedFile> files;
  std::string savedList;  // the whole list in the saved-list format
  ScanOutcome outcome = ScanOutcome::Completed;
  bool volumeFreed = false;  // no Vcb and no loaded volume after the scan
};

// Runs ScanDrives over drive `letter` of `drives` with the document `prepare`
// sets up; boxes go to `ui`.
inline ScanResult ScanDrive(const DriveTable& drives, char letter, ScriptedInterface& ui,
                            const std::function<void(COrvaneDoc&)>& prepare = {}) {
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  if (prepare) prepare(doc);
  doc.request.namePattern.Compile(doc.request.filePattern);
  ScanDrives(doc, nullptr);
  ScanResult result;
  result.outcome = doc.operation.lastScanOutcome;
  result.volumeFreed = !doc.operation.DefragInProgress();
  const FoundFileList& foundFileList = doc.foundFileList;
  for (size_t i = 0; i < foundFileList.size(); ++i) {
    ListedFile f;
    f.name = foundFileList.fileNameArray[i];
    f.directory = foundFileList.fileDirArray[i];
    f.size = foundFileList.fileSizeArray[i];
    f.condition = ConditionText(foundFileList.conditionArray[i]);
    f.mft = foundFileList.mftNumArray[i];
    f.firstCluster = foundFileList.firstClusterArray[i];
    f.attributes = foundFileList.fileAttrArray[i];
    f.time = FILETIME{foundFileList.fileTimeLowArray[i], foundFileList.fileTimeHighArray[i]};
    result.files.push_back(f);
    result.savedList += SavedListLine(foundFileList, i);
  }
  return result;
}

// Runs ScanDrives over `image` (attached as the only drive) with the document
// `prepare` sets up; boxes go to `ui`.
inline ScanResult ScanImage(const std::string& image, ScriptedInterface& ui,
                            const std::function<void(COrvaneDoc&)>& prepare = {}) {
  DriveTable drives;
  char letter = drives.Attach(image);
  EXPECT_NE(letter, 0) << image;
  return ScanDrive(drives, letter, ui, prepare);
}

inline ScanResult ScanImage(const std::string& image, const std::function<void(COrvaneDoc&)>& prepare = {}) {
  ScriptedInterface ui;
  return ScanImage(image, ui, prepare);
}

// The entries listed under `directory` with `name` (both exact).
inline std::vector<ListedFile> Find(const ScanResult& r, const std::string& directory, const std::string& name) {
  std::vector<ListedFile> out;
  for (const ListedFile& f : r.files)
    if (f.directory == directory && f.name == name) out.push_back(f);
  return out;
}

// Runs the tests under one time zone and restores the previous one.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Reads and writes bytes of an image file in place.
inline std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length) {
  std::vector<uint8_t> bytes(length);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
