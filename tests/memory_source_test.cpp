// Volumes held as bytes in memory: a drive of them is read, scanned and
// recovered from as its image file is, and nothing can write to them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "ntfs/volume_load.h"
#include "recover/recover_commands.h"
#include "tests/recover_test_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "volume/checks.h"
#include "volume/drive_table.h"
#include "volume/raw_io.h"
#include "volume/volume_source.h"

namespace {

std::vector<uint8_t> SampleBytes(const std::string& sample) {
  const std::string text = ReadWholeFile(SamplePath(sample + ".img"));
  return std::vector<uint8_t>(text.begin(), text.end());
}

// How a scan is set up, and the answers its dialogs get.
struct Method {
  const char* name;
  ScanMethod method;
  bool reformatted;  // the cluster scan's "Verify Filesystem Format" answer
};

const Method kMethods[] = {
    {"deleted", ScanMethod::DeletedFiles, false},
    {"cluster", ScanMethod::ClusterScan, false},
    {"pictures", ScanMethod::PictureRescue, false},
};

ScanResult ScanWith(const DriveTable& drives, char letter, const Method& m, std::vector<std::string>* boxes) {
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{0, m.reformatted ? 1 : 0});
  ui.listStyleAnswers.push_back(1);
  ScanResult r = ScanDrive(drives, letter, ui, [&](COrvaneDoc& doc) { doc.request.scanMethod = m.method; });
  *boxes = ui.Texts();
  return r;
}

}  // namespace

// The deleted-file scan of a FAT and an NTFS sample held in memory lists what
// the saved listing of the sample says.
TEST(MemorySource, DeletedFileScanListsTheSavedListing) {
  TimeZoneScope utc("UTC");
  for (const char* sample : {"fat12", "ntfs"}) {
    SCOPED_TRACE(sample);
    const std::vector<uint8_t> bytes = SampleBytes(sample);
    DriveTable drives;
    const char letter = drives.AttachBytes(bytes, ProbeFileSystemName(SamplePath(std::string(sample) + ".img")));
    ASSERT_EQ(letter, 'C');
    ScriptedInterface ui;
    const ScanResult r = ScanDrive(drives, letter, ui);
    EXPECT_EQ(r.outcome, ScanOutcome::Completed);
    EXPECT_TRUE(r.volumeFreed);
    EXPECT_EQ(r.savedList, ReadWholeFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/expected/" + sample + ".list"));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{});
  }
}

// Every scan method gives the same list and the same messages from memory as
// from the image file.
TEST(MemorySource, EveryMethodListsWhatTheImageFileLists) {
  TimeZoneScope utc("UTC");
  for (const char* sample : {"fat12", "ntfs-pictures", "fat32-card"}) {
    const std::string image = SamplePath(std::string(sample) + ".img");
    const std::vector<uint8_t> bytes = SampleBytes(sample);
    DriveTable drives;
    const char fromFile = drives.Attach(image);
    const char fromBytes = drives.AttachBytes(bytes, ProbeFileSystemName(image));
    ASSERT_NE(fromFile, 0);
    ASSERT_NE(fromBytes, 0);
    for (const Method& m : kMethods) {
      SCOPED_TRACE(std::string(sample) + " " + m.name);
      std::vector<std::string> fileBoxes, byteBoxes;
      const ScanResult file = ScanWith(drives, fromFile, m, &fileBoxes);
      const ScanResult memory = ScanWith(drives, fromBytes, m, &byteBoxes);
      EXPECT_EQ(memory.outcome, file.outcome);
      ASSERT_FALSE(file.files.empty());
      // The lists differ only in the drive letter of their paths.
      std::string expected = file.savedList;
      const std::string from = std::string("\t") + fromFile + ":\\", to = std::string("\t") + fromBytes + ":\\";
      for (size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
        expected.replace(at, from.size(), to);
      EXPECT_EQ(memory.savedList, expected);
      EXPECT_EQ(byteBoxes, fileBoxes);
    }
  }
}

// A file found in memory is recovered from memory, byte for byte as from
// the image file.
TEST(MemorySource, RecoveryReadsTheBytes) {
  const std::string image = SamplePath("fat16.img");
  const std::vector<uint8_t> bytes = SampleBytes("fat16");
  recover_test::TempDir tmp;
  std::vector<std::string> recovered;
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory);
    DriveTable drives;
    const char letter = inMemory ? drives.AttachBytes(bytes, "FAT") : drives.Attach(image);
    ScriptedInterface ui;
    COrvaneDoc doc;
    doc.operation.drives = &drives;
    doc.request.driveRoot = std::string(1, letter) + ":\\";
    doc.request.namePattern.Compile(doc.request.filePattern);
    ScanDrives(doc, nullptr);
    ASSERT_GT(doc.foundFileList.size(), 1u);
    std::vector<int32_t> items;
    for (size_t i = 0; i < doc.foundFileList.size(); ++i)
      if (doc.foundFileList.conditionArray[i] != Condition::Hopeless) items.push_back(static_cast<int32_t>(i));
    const std::string to = tmp / (inMemory ? "memory" : "file");
    ui.saveToAnswers = {to};
    RecoveryCounts counts;
    RecoverSelectedFiles(doc, items, &counts);
    EXPECT_GT(counts.recovered, 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(to))
      if (entry.is_regular_file())
        files.push_back(entry.path().lexically_relative(to).string() + " " +
                        recover_test::Sha256Of(entry.path().string()) + "\n");
    std::sort(files.begin(), files.end());
    std::string listing;
    for (const std::string& f : files) listing += f;
    recovered.push_back(listing);
  }
  EXPECT_EQ(recovered[1], recovered[0]);
}

// The handle of bytes in memory reads them and refuses every write; it is
// never a standard handle; a failing read primitive fails its reads too.
TEST(MemorySource, HandleReadsAndNeverWrites) {
  const std::vector<uint8_t> bytes = SampleBytes("fat12");
  VCB vcb;
  vcb.hVolume = OpenVolumeSource(MemorySource(bytes, 'M', "FAT"));
  ASSERT_GE(vcb.hVolume, 3);
  std::vector<uint8_t> sector(512);
  const ReadOutcome inside = ReadVolumeBytes(vcb, 512 * 3, sector.data(), sector.size());
  EXPECT_TRUE(inside.ok());
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin() + 512 * 3));
  const ReadOutcome atTheEnd = ReadVolumeBytes(vcb, static_cast<int64_t>(bytes.size()) - 100, sector.data(), sector.size());
  EXPECT_FALSE(atTheEnd.ok());
  EXPECT_EQ(atTheEnd.BytesRead(), 100u);
  const int fd = static_cast<int>(vcb.hVolume);
  EXPECT_EQ(::pwrite(fd, sector.data(), 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::ftruncate(fd, 0), -1);

  const ReadPrimitive previous = SetReadPrimitive([](int, void*, size_t, int64_t) -> long {
    errno = EIO;
    return -1;
  });
  const ReadOutcome failed = ReadVolumeBytes(vcb, 0, sector.data(), sector.size());
  SetReadPrimitive(previous);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.Error(), EIO);
  EXPECT_TRUE(CloseHandle(vcb.hVolume));

  // No bytes at all: an empty volume that opens and reads nothing.
  vcb.hVolume = OpenVolumeSource(MemorySource({}, 'M', ""));
  ASSERT_GE(vcb.hVolume, 3);
  EXPECT_EQ(ReadVolumeBytes(vcb, 0, sector.data(), sector.size()).BytesRead(), 0u);
  EXPECT_TRUE(CloseHandle(vcb.hVolume));
  vcb.hVolume = 0;
}
