// Two volumes loaded at once in one process: each session keeps its own Vcb,
// caches, bitmaps and FAT copy, so a scan of one sample runs while another
// sample stays loaded, and both give their saved listings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "listview/saved_list.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/fat_scan.h"
#include "scan/ntfs_scan.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "ui/scripted_ui.h"
#include "fat/fat_table.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/system_services.h"

namespace {

std::string SavedListing(const COrvaneDoc& doc) {
  std::string text;
  for (size_t i = 0; i < doc.foundFileList.size(); ++i) text += SavedListLine(doc.foundFileList, i);
  return text;
}

// The saved listing of `sample` (made on drive C) as it reads on drive `letter`.
std::string ExpectedListing(const std::string& sample, char letter) {
  std::string text = ReadWholeFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/expected/" + sample + ".list");
  const std::string from = "\tC:\\", to = std::string("\t") + letter + ":\\";
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a loaded session says of its volume, to see that nothing else changed it.
struct Snapshot {
  HANDLE handle = 0;
  int64_t totalClusters = 0;
  int64_t freeClusters = 0;
  uint32_t bytesPerCluster = 0;
  uint64_t bitmapSet = 0;
  uint64_t mftInUse = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const VolumeSession& s) {
  return {s.hVolume(), s.Vcb->TotalClusters, s.Vcb->FreeClusters, s.Vcb->BytesPerCluster, s.VolumeBitmap.CountSet(),
          s.mftbitmapptr.loaded() ? s.mftbitmapptr.CountSet() : 0};
}

class TwoVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    ntfsLetter_ = drives.Attach(SamplePath("ntfs.img"));
    fatLetter_ = drives.Attach(SamplePath("fat16.img"));
    ASSERT_NE(ntfsLetter_, 0);
    ASSERT_NE(fatLetter_, 0);
    ASSERT_NE(ntfsLetter_, fatLetter_);
  }
  static std::string Root(char letter) { return std::string(1, letter) + ":\\"; }

  TimeZoneScope utc_{"UTC"};  // NTFS times are listed in local time
  DriveTable drives;
  ScriptedInterface ui_;
  char ntfsLetter_ = 0;
  char fatLetter_ = 0;
};

// The desktop program's way: ScanDrives loads the FAT sample into the
// document while the NTFS sample stays loaded in a slot of its own.
TEST_F(TwoVolumes, ScanOneSampleWhileAnotherIsLoaded) {
  std::unique_ptr<VolumeSession> ntfs;
  ASSERT_NE(LoadVolume(ntfs, drives.Source(ntfsLetter_)), nullptr);
  const Snapshot before = Take(*ntfs);
  MftRecordPtr root(*ntfs, ntfs::kRootDirectoryRecord);
  ASSERT_FALSE(root.empty());

  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = Root(fatLetter_);
  ScanDrives(doc, nullptr);
  EXPECT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
  EXPECT_FALSE(doc.operation.DefragInProgress());
  EXPECT_EQ(SavedListing(doc), ExpectedListing("fat16", fatLetter_));

  // The NTFS session is as it was, and still reads its records.
  EXPECT_EQ(Take(*ntfs), before);
  EXPECT_EQ(ntfs->Vcb->RootPath, Root(ntfsLetter_));
  EXPECT_FALSE(FindAttribute(*ntfs, root, ntfs::kAttrIndexRoot, u"$I30", 0).empty());
  MftRecordPtr again(*ntfs, ntfs::kRootDirectoryRecord);
  EXPECT_EQ(again.mftPtr(), root.mftPtr());  // from this session's cache

  // And its own scan, run while the FAT sample is loaded in another slot,
  // gives the NTFS sample's listing.
  std::unique_ptr<VolumeSession> fat;
  ASSERT_NE(LoadVolume(fat, drives.Source(fatLetter_)), nullptr);
  fat->fatImage.Load();
  const uint32_t fatEntry2 = fat->fatImage.ReadEntry(2);
  COrvaneDoc ntfsDoc;
  ntfsDoc.request.driveRoot = Root(ntfsLetter_);
  NtfsScan(ntfsDoc, nullptr, *ntfs).ScanMftRecords(ntfs->mftsize / ntfs->Vcb->BytesPerFileRecordSegment);
  EXPECT_EQ(SavedListing(ntfsDoc), ExpectedListing("ntfs", ntfsLetter_));
  EXPECT_EQ(fat->fatImage.ReadEntry(2), fatEntry2);
  EXPECT_TRUE(fat->Vcb->IsFatVolume);
  EXPECT_FALSE(ntfs->Vcb->IsFatVolume);

  root.reset();
  again.reset();
  FreeVolume(fat);
  FreeVolume(ntfs);
  EXPECT_EQ(fat, nullptr);
  EXPECT_EQ(ntfs, nullptr);
}

// Two documents, each scanning its own volume, interleaved directory by directory.
TEST_F(TwoVolumes, TwoDocumentsScanTheirOwnVolumes) {
  COrvaneDoc fatDoc;
  ASSERT_NE(LoadVolume(fatDoc.operation.loadedVolume, drives.Source(fatLetter_)), nullptr);
  COrvaneDoc ntfsDoc;
  ASSERT_NE(LoadVolume(ntfsDoc.operation.loadedVolume, drives.Source(ntfsLetter_)), nullptr);
  VolumeSession& ntfs = *ntfsDoc.operation.loadedVolume;
  NtfsScan(ntfsDoc, nullptr, ntfs).ScanMftRecords(ntfs.mftsize / ntfs.Vcb->BytesPerFileRecordSegment);

  // The FAT scan as the driver runs it: the root directory of the FAT16 sample.
  VolumeSession& fat = *fatDoc.operation.loadedVolume;
  fat.fatImage.Load();
  const VCB& vcb = *fat.Vcb;
  PageBuffer root(vcb.AllocationSupport.RootDirSize);
  Report(ReadSectors(vcb, vcb.AllocationSupport.RootDirLbo / vcb.BytesPerSector, root.get(),
              vcb.AllocationSupport.RootDirSize / vcb.BytesPerSector), ReadSite::Sectors(vcb));
  ScanFatDirectory(fatDoc, nullptr, fat, root.span(), vcb.RootPath, vcb.pBpb->RootEntries, false);

  EXPECT_EQ(SavedListing(ntfsDoc), ExpectedListing("ntfs", ntfsLetter_));
  EXPECT_EQ(SavedListing(fatDoc), ExpectedListing("fat16", fatLetter_));
  FreeVolume(fatDoc.operation.loadedVolume);
  FreeVolume(ntfsDoc.operation.loadedVolume);
}

}  // namespace
