// Every committed sample opens through the drive table like a drive would:
// attached to a letter, named with the file system libblkid finds, and its
// sector 0 read back through the raw reader exactly as it is in the image.
#include <gtest/gtest.h>

#include <filesystem>

#include "sample_support.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace {

std::string TableName(const std::string& manifestFilesystem) {
  if (manifestFilesystem == "NTFS") return "NTFS";
  if (manifestFilesystem == "FAT32") return "FAT32";
  if (manifestFilesystem == "exFAT") return "exFAT";
  return "FAT";  // FAT12 and FAT16
}

}  // namespace

TEST(SampleDrives, EverySampleOpensThroughTheDriveTable) {
  ScriptedInterface ui;
  DriveTable drives;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SamplePath(""))) {
    if (entry.path().extension() != ".img") continue;
    const std::string image = entry.path().string();
    const std::string sample = entry.path().stem().string();
    SCOPED_TRACE(sample);
    // Samples made for one layer's tests may come without a manifest.
    const bool hasManifest = std::filesystem::exists(SamplePath(sample + ".manifest.json"));

    const char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    const DriveEntry* drive = drives.Find(letter);
    ASSERT_NE(drive, nullptr);
    std::string root = std::string(1, letter) + ":\\";
    std::string name;
    ASSERT_TRUE(drives.GetVolumeInformationW(root, name));
    if (hasManifest) {
      EXPECT_EQ(name, TableName(LoadSampleManifest(sample).filesystem));
    } else {
      EXPECT_TRUE(name == "NTFS" || name == "FAT32" || name == "FAT") << name;
    }
    EXPECT_EQ(drive->fileSystem, name);

    HANDLE h = OpenVolumeSource(drives.Source(letter));
    ASSERT_GT(h, 2);
    VCB vcb;
    vcb.hVolume = h;
    PageBuffer sector(512);
    Report(ReadSectors(vcb, 0, sector.get(), 1), ReadSite::Sectors(vcb));
    const std::string bytes = ReadWholeFile(image);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.get()), 512), bytes.substr(0, 512));
    EXPECT_TRUE(CloseHandle(h));
    ++seen;
  }
  EXPECT_GE(seen, 5);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
}
