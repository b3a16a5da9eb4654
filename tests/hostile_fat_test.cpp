// Hostile FAT volumes, made by mkfs.fat and patched: a deep chain of nested
// folders inside a deleted folder whose entries claim many clusters, a boot
// sector claiming a FAT of 2 GiB, entries claiming 4 GiB, a volume with hardly
// a free cluster left, and a recovery the user stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <signal.h>

#include "cli/cli_ui.h"
#include "hostile_images.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "platform_support.h"
#include "recover/low_level_recover.h"
#include "recover/recover_commands.h"
#include "scan/condition.h"
#include "fat/fat_chain.h"
#include "fat/fat_directory_reader.h"
#include "fat/fat_entry.h"
#include "scan/fat_scan.h"
#include "scan/list_observer.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "ui/scripted_ui.h"
#include "fat/fat_table.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/system_services.h"

namespace {

namespace fs = std::filesystem;
using hostile::FatDirEntry;
using hostile::FatImage;

std::unique_ptr<COrvaneDoc> Scan(const DriveTable& drives, char letter) {
  auto doc = std::make_unique<COrvaneDoc>();
  doc->operation.drives = &drives;
  doc->request.driveRoot = std::string(1, letter) + ":\\";
  doc->request.namePattern.Compile(doc->request.filePattern);
  ScanDrives(*doc, nullptr);
  return doc;
}

int32_t ItemNamed(const COrvaneDoc& doc, const std::string& name) {
  for (size_t i = 0; i < doc.foundFileList.size(); ++i)
    if (doc.foundFileList.fileNameArray[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// `count` bytes: "<cluster c> " over and over, one cluster's worth per cluster.
std::string ClusterText(uint32_t cluster, size_t bytes) {
  std::string unit = "<cluster " + std::to_string(cluster) + "> ";
  std::string out;
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

class HostileFat : public ::testing::Test {
 protected:
  DriveTable drives;
  ScratchDir dir_;
  ScriptedInterface ui_;
};

TEST_F(HostileFat, EveryLevelOfADeepChainOfNestedFoldersIsListed) {
  // 40 levels whose entries claim 200 clusters of 8 KiB each (the chains
  // really are that long): every level's entries are read, and only one
  // piece of one directory is held at a time.
  constexpr uint32_t kLevels = 40;
  FatImage image = hostile::MakeNestedFolderImage(dir_ / "nested.img", 512, 16, kLevels, 200);
  const char letter = drives.Attach(image.path());
  ASSERT_NE(letter, 0);
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  EXPECT_EQ(doc->operation.lastScanOutcome, ScanOutcome::Completed);
  std::string directory = std::string(1, letter) + ":\\?EEP";
  for (uint32_t k = 0; k <= kLevels; ++k) {
    if (k > 0) directory += "\\L" + std::to_string(k);
    const int32_t item = ItemNamed(*doc, "FILE" + std::to_string(k) + ".TXT");
    ASSERT_GE(item, 0) << k;
    EXPECT_EQ(doc->foundFileList.fileDirArray[static_cast<size_t>(item)], directory);
  }
  EXPECT_EQ(doc->foundFileList.size(), kLevels + 1);
  EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes[0].text;
}

// Running out of memory inside a subdirectory is no damaged subdirectory: the
// scan stops and says so, instead of going on without its entries.
TEST_F(HostileFat, RunningOutOfMemoryInAFolderIsReported) {
  FatImage image = hostile::MakeNestedFolderImage(dir_ / "memory.img", 512, 4, 5, 2);
  const char letter = drives.Attach(image.path());
  ASSERT_NE(letter, 0);
  struct FullList : ListObserver {
    void SetItemCount(int32_t count, unsigned) override {
      if (count > 2) throw std::bad_alloc();
    }
    void UpdateItem(int32_t) override {}
  } list;
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  doc.request.namePattern.Compile(doc.request.filePattern);
  ScanDrives(doc, &list);
  EXPECT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Failed);
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_EQ(ui_.boxes.back().text, "Ran out of memory scanning that drive.. Scan stopped");
  EXPECT_EQ(doc.foundFileList.size(), 3u);  // what was found before stays
}

// A directory read in pieces gives the entries it gives when read whole, long
// names across piece boundaries included, however often it is let go; and it
// never holds more than one piece and the entries carried before it. (The
// scan itself holds the same reader at every level of a descent, so a deep
// chain holds one piece; the benchmark measures it.)
TEST_F(HostileFat, ADirectoryReadInPiecesDecodesAsWhole) {
  const std::string path = dir_ / "long.img";
  ASSERT_TRUE(MakeFatImage(path, 16, 8192, "-s 1 -S 512"));
  ASSERT_TRUE(RunQuietly("mmd -i '" + path + "' ::/many"));
  std::string files;
  for (int i = 0; i < 600; ++i) {
    // Names whose first six characters differ, so that mtools finds short names at once.
    const std::string name = dir_ / (std::to_string(100000 + i) + " a long file name.txt");
    WriteWholeFile(name, "x");
    files += " '" + name + "'";
  }
  ASSERT_TRUE(RunQuietly("mcopy -i '" + path + "'" + files + " ::/many/"));
  const char letter = drives.Attach(path);
  ASSERT_NE(letter, 0);
  std::unique_ptr<VolumeSession> volume;
  ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
  volume->fatImage.Load();
  // The folder's first cluster, from its entry in the root.
  FatImage geometry(path, 16);
  VCB& vcb = *volume->Vcb;
  hostile::Bytes root = hostile::ReadAt(path, geometry.RootOffset(), 32 * 16);
  uint32_t first = 0;
  for (size_t e = 0; e < 16 && !first; ++e)
    if (std::string(root.begin() + static_cast<long>(32 * e), root.begin() + static_cast<long>(32 * e + 4)) == "MANY")
      first = root[32 * e + 26] | (root[32 * e + 27] << 8);
  ASSERT_GE(first, 2u);
  const std::vector<uint32_t> clusters = FatChainClusters(volume->fatImage, first, 10000);
  // 600 names of 3 long entries and a short one, 16 entries a cluster: more
  // clusters than one piece holds.
  ASSERT_GT(clusters.size() * vcb.BytesPerCluster, kDirectoryPieceBytes);

  std::vector<uint8_t> whole(clusters.size() * vcb.BytesPerCluster);
  for (size_t i = 0; i < clusters.size(); ++i)
    Report(ReadClusters(vcb, clusters[i], whole.data() + i * vcb.BytesPerCluster, 1), ReadSite::Cluster(vcb));
  const ByteSpan wholeSpan(whole.data(), whole.size());

  std::mt19937 random(7);
  FatDirectoryReader reader(vcb, clusters);
  ASSERT_EQ(reader.EntryCount(), whole.size() / 32);
  bool afterLongName = false;
  size_t names = 0;
  for (size_t i = 0; i < reader.EntryCount(); ++i) {
    size_t at = 0;
    ByteSpan window = reader.Window(i, at);
    EXPECT_LE(reader.HeldBytes(), kDirectoryPieceBytes + 2 * kCarriedEntries * 32);
    const FatEntry a = DecodeFatDirectoryEntry(wholeSpan, i, afterLongName);
    const FatEntry b = DecodeFatDirectoryEntry(window, at, afterLongName);
    ASSERT_EQ(static_cast<int>(a.kind), static_cast<int>(b.kind)) << i;
    ASSERT_EQ(a.name, b.name) << i;
    if (a.kind == FatEntryKind::File && a.name.find(" a long file name.txt") == 6) ++names;
    afterLongName = a.kind == FatEntryKind::LongName;
    if (random() % 3 == 0) {
      reader.Release();
      EXPECT_LE(reader.HeldBytes(), 2 * kCarriedEntries * 32);
    }
  }
  EXPECT_EQ(names, 600u);
  FreeVolume(volume);
}

TEST_F(HostileFat, ABootSectorClaimingAHugeFatIsReadThroughTheCache) {
  // A FAT32 volume whose boot sector claims FATs of 2 GiB each and 4 Gi
  // sectors, on an image of 1.25 GiB (holes, a few MiB on disk).
  const std::string path = dir_ / "hugefat.img";
  ASSERT_TRUE(MakeFatImage(path, 32, 40 * 1024, "-s 1 -S 512"));
  hostile::Bytes fatSectors(4), totalSectors(4);
  hostile::Put(fatSectors, 0, 0x400000, 4);
  hostile::Put(totalSectors, 0, 0xFFFFFFFF, 4);
  hostile::WriteAt(path, 0x24, fatSectors);
  hostile::WriteAt(path, 0x20, totalSectors);
  hostile::SetLength(path, 1280ull << 20);
  const char letter = drives.Attach(path);
  ASSERT_NE(letter, 0);

  std::unique_ptr<VolumeSession> volume;
  ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
  volume->fatImage.Load();
  ASSERT_TRUE(volume->fatImage.loaded());
  EXPECT_GE(volume->fatImage.table()->size(), 1ull << 30);
  // Entries from all over the claimed FAT: the cache stays within its bound.
  const uint32_t last = volume->Vcb->AllocationSupport.NumberOfClusters + 1;
  for (uint64_t k = 2; k < last; k += last / 997) volume->fatImage.ReadEntry(static_cast<uint32_t>(k));
  EXPECT_LE(volume->fatImage.table()->CachedBytes(), kFatCacheBytes);
  EXPECT_GT(volume->fatImage.table()->CachedBytes(), 0u);
  FreeVolume(volume);

  // The whole scan ends, holding no more of the FAT.
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  EXPECT_NE(doc->operation.lastScanOutcome, ScanOutcome::Cancelled);
}

TEST_F(HostileFat, AFat32CountBeyondWhatFat32AddressesIsClampedBeforeTheBitmap) {
  // A boot sector claiming 4 Gi sectors of one cluster each on a sparse image
  // of 160 GiB: the device holds more clusters than FAT32 can number, so the
  // count comes down to clusters 2 to 0x0FFFFFF6 before the cluster bitmap
  // is made (32 MiB, not 512 MiB).
  const std::string path = dir_ / "manyclusters.img";
  ASSERT_TRUE(MakeFatImage(path, 32, 40 * 1024, "-s 1 -S 512"));
  hostile::Bytes totalSectors(4);
  hostile::Put(totalSectors, 0, 0xFFFFFFFF, 4);
  hostile::WriteAt(path, 0x20, totalSectors);
  hostile::SetLength(path, 160ull << 30);
  const char letter = drives.Attach(path);
  ASSERT_NE(letter, 0);

  std::unique_ptr<VolumeSession> volume;
  ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
  EXPECT_EQ(volume->Vcb->TotalClusters, 0x0FFFFFF5);
  EXPECT_EQ(volume->VolumeBitmap.bitCount, 0x0FFFFFF5);
  EXPECT_LE(volume->VolumeBitmapBytes, (0x0FFFFFF5u + 63) / 64 * 8);
  FreeVolume(volume);
}

TEST_F(HostileFat, TheCacheReadsWhatTheFatHolds) {
  // Every entry of a FAT12 and a FAT16 volume through the cache (blocks of
  // 64 KiB, FAT12 entries across their ends) against the FAT read whole.
  for (int bits : {12, 16}) {
    SCOPED_TRACE(bits);
    const std::string path = dir_ / ("fat" + std::to_string(bits) + ".img");
    ASSERT_TRUE(MakeFatImage(path, bits, bits == 12 ? 2000 : 30000, "-s 1 -S 512"));
    FatImage image(path, bits);
    std::mt19937 random(static_cast<unsigned>(bits));
    for (uint32_t c = 2; c < image.clusters + 2; c += 1 + random() % 40) image.SetFat(c, random() % (image.clusters + 2));
    const char letter = drives.Attach(path);
    std::unique_ptr<VolumeSession> volume;
    ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
    const VCB& vcb = *volume->Vcb;
    const hostile::Bytes bytes = hostile::ReadAt(path, uint64_t{image.reserved} * image.bytesPerSector,
                                                 size_t{image.sectorsPerFat} * image.bytesPerSector);
    const FatTable table(vcb);
    ASSERT_EQ(table.size(), bytes.size());
    for (uint32_t c = 2; c <= vcb.AllocationSupport.NumberOfClusters + 1; ++c)
      ASSERT_EQ(table.ReadEntry(c), ReadFatEntry(c, ByteSpan(bytes.data(), bytes.size()), &vcb)) << c;
    EXPECT_LE(table.CachedBytes(), kFatCacheBytes);
    FreeVolume(volume);
    drives = DriveTable();
  }
}

// The rating's pass over the bitmap words gives what the cluster-by-cluster
// walk gives, for files anywhere on a volume whose FAT is a patchwork.
TEST_F(HostileFat, TheRatingsBitmapPassEqualsTheWalk) {
  const std::string path = dir_ / "rate.img";
  ASSERT_TRUE(MakeFatImage(path, 16, 16384, "-s 1 -S 512"));
  FatImage image(path, 16);
  std::mt19937 random(11);
  std::vector<uint32_t> fat(image.clusters + 2, 0);
  fat[0] = 0xFFF8;
  fat[1] = 0xFFFF;
  for (uint32_t c = 2; c < fat.size();) {
    const uint32_t run = 1 + random() % 300;
    const uint32_t kind = random() % 4;  // free, a chain, end of chain, bad
    for (uint32_t k = c; k < c + run && k < fat.size(); ++k) fat[k] = kind == 1 ? k + 1 : kind == 2 ? 0xFFFF : kind == 3 ? 0xFFF7 : 0;
    c += run;
  }
  image.WriteFat(fat);
  const char letter = drives.Attach(path);
  std::unique_ptr<VolumeSession> volume;
  ASSERT_NE(LoadVolume(volume, drives.Source(letter)), nullptr);
  volume->fatImage.Load();
  ASSERT_GT(volume->VolumeBitmapBitsFromFat, 0u);
  const uint32_t fromFat = volume->VolumeBitmapBitsFromFat;
  const uint32_t clusterBytes = volume->Vcb->BytesPerCluster;
  int poor = 0, good = 0, hopeless = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t first = random() % (image.clusters + 10);
    // One draw a statement: the order in which the operands of one
    // expression are evaluated differs between builds.
    uint32_t size = 0;
    if (random() % 4 == 0) {
      size = random();
    } else {
      const uint32_t clusters = random() % 600;
      size = clusters * clusterBytes + random() % clusterBytes;
    }
    volume->VolumeBitmapBitsFromFat = fromFat;
    const Condition fast = RateFatFile(*volume, first, size);
    volume->VolumeBitmapBitsFromFat = 0;  // the walk, entry by entry
    const Condition walked = RateFatFile(*volume, first, size);
    ASSERT_EQ(fast, walked) << first << " " << size;
    poor += fast == Condition::Poor;
    good += fast == Condition::Good;
    hopeless += fast == Condition::Hopeless;
  }
  // Each verdict was compared many times.
  EXPECT_GT(poor, 50);
  EXPECT_GT(good, 50);
  EXPECT_GT(hopeless, 50);
  volume->VolumeBitmapBitsFromFat = fromFat;
  // Larger than the data area: Hopeless, wherever it starts.
  const uint64_t dataBytes = VolumeDataBytes(*volume->Vcb);
  EXPECT_EQ(RateFatFile(*volume, 2, static_cast<uint32_t>(dataBytes + 1)), Condition::Hopeless);
  EXPECT_EQ(RateFatFile(*volume, 2, 0xFFFFFFFF), Condition::Hopeless);
  FreeVolume(volume);
}

TEST_F(HostileFat, AnEntryClaiming4GiBOnA4MBVolume) {
  const std::string path = dir_ / "claim.img";
  ASSERT_TRUE(MakeFatImage(path, 16, 4096, "-s 1 -S 512"));
  FatImage image(path, 16);
  image.WriteEntries(image.RootOffset(), {{hostile::Deleted("?IG.BIN"), fat::kAttrArchive, 10, 0xFFFFFFFF},
                                          {hostile::Deleted("?MALL.BIN"), fat::kAttrArchive, 20, 1000}});
  const char letter = drives.Attach(path);
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const int32_t big = ItemNamed(*doc, "?IG.BIN");
  ASSERT_GE(big, 0);
  EXPECT_EQ(doc->foundFileList.conditionArray[static_cast<size_t>(big)], Condition::Hopeless);
  EXPECT_EQ(doc->foundFileList.conditionArray[static_cast<size_t>(ItemNamed(*doc, "?MALL.BIN"))], Condition::Good);

  // Recovered on its own all the same, it is no larger than the volume's data area.
  ui_.saveFileAnswers = {dir_ / "out/big.bin"};
  RecoveryCounts counts;
  RecoverSelectedFiles(*doc, {big}, &counts);
  EXPECT_EQ(counts.recovered, 1);
  EXPECT_LE(fs::file_size(dir_ / "out/big.bin"), uint64_t{image.clusters} * image.bytesPerCluster);
  EXPECT_GT(fs::file_size(dir_ / "out/big.bin"), 0u);
}

TEST_F(HostileFat, RecoveryTakesEachFreeClusterOnce) {
  // Every cluster is in use but the first cluster of a deleted file and five
  // others; the file claims 100 clusters.
  const std::string path = dir_ / "full.img";
  ASSERT_TRUE(MakeFatImage(path, 16, 8192, "-s 1 -S 512"));
  FatImage image(path, 16);
  const uint32_t last = image.clusters + 1;
  const uint32_t first = last - 20;
  const std::vector<uint32_t> free = {last - 15, last - 3, last, 5, 9};  // the search wraps to cluster 2
  std::vector<uint32_t> fat(last + 1, 0xFFFF);
  fat[0] = 0xFFF8;
  fat[first] = 0;
  for (uint32_t c : free) fat[c] = 0;
  image.WriteFat(fat);
  for (uint32_t c = 2; c <= last; ++c) {
    const std::string text = ClusterText(c, image.bytesPerCluster);
    hostile::WriteAt(path, image.ClusterOffset(c), text.data(), text.size());
  }
  image.WriteEntries(image.RootOffset(),
                     {{hostile::Deleted("?ULL.BIN"), fat::kAttrArchive, first, 100 * image.bytesPerCluster}});

  const char letter = drives.Attach(path);
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  const int32_t item = ItemNamed(*doc, "?ULL.BIN");
  ASSERT_GE(item, 0);
  ui_.saveFileAnswers = {dir_ / "out/full.bin"};
  RecoveryCounts counts;
  RecoverSelectedFiles(*doc, {item}, &counts);
  EXPECT_EQ(counts.recovered, 1);
  std::string expected = ClusterText(first, image.bytesPerCluster);
  for (uint32_t c : {last - 15, last - 3, last, 5u, 9u}) expected += ClusterText(c, image.bytesPerCluster);
  EXPECT_EQ(ReadWholeFile(dir_ / "out/full.bin"), expected);
}

TEST_F(HostileFat, AStoppedRecoveryKeepsTheFinishedFilesAndRemovesTheUnfinishedOne) {
  // Three deleted files of 3 MiB each; the user stops while the second is written.
  const std::string path = dir_ / "stop.img";
  ASSERT_TRUE(MakeFatImage(path, 16, 32768, "-s 8 -S 512"));
  FatImage image(path, 16);
  const uint32_t perFile = (3u << 20) / image.bytesPerCluster;
  std::vector<FatDirEntry> entries;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t first = 2 + i * perFile;
    entries.push_back({hostile::Deleted("?" + std::string(1, static_cast<char>('A' + i)) + ".BIN"), fat::kAttrArchive,
                       first, perFile * image.bytesPerCluster});
    const std::string data(size_t{perFile} * image.bytesPerCluster, static_cast<char>('a' + i));
    hostile::WriteAt(path, image.ClusterOffset(first), data.data(), data.size());
  }
  image.WriteEntries(image.RootOffset(), entries);
  const char letter = drives.Attach(path);
  std::unique_ptr<COrvaneDoc> doc = Scan(drives, letter);
  ASSERT_EQ(doc->foundFileList.size(), 3u);

  const std::string out = dir_ / "out";
  ui_.saveToAnswers = {out};
  ui_.onStopCheck = [&] {
    std::error_code ec;
    return fs::file_size(out + "/~B.BIN", ec) >= (1u << 20) && !ec;
  };
  RecoveryCounts counts;
  RecoverSelectedFiles(*doc, {0, 1, 2}, &counts);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(counts.recovered, 1);
  ASSERT_EQ(counts.notRecovered.size(), 2u);
  EXPECT_EQ(counts.notRecovered[0].reason, NotRecoveredReason::Stopped);
  EXPECT_EQ(fs::file_size(out + "/~A.BIN"), 3u << 20);
  EXPECT_FALSE(fs::exists(out + "/~B.BIN"));
  EXPECT_FALSE(fs::exists(out + "/~C.BIN"));
  ASSERT_FALSE(ui_.boxes.empty());
  EXPECT_NE(ui_.boxes.back().text.find("The recovery was stopped: 1 of the 3 selected files were recovered."),
            std::string::npos);
}

// Ctrl+C in quorvel-cli is the stop request a recovery asks for.
TEST(CliStop, CtrlCAsksTheRecoveryToStop) {
  CliArgs args;
  CliInterface cli(args);
  CliInterface::InstallInterruptHandler();
  EXPECT_FALSE(cli.StopRequested());
  ::raise(SIGINT);
  EXPECT_TRUE(cli.StopRequested());
  CliInterface::InstallInterruptHandler();
  ::signal(SIGINT, SIG_DFL);
}

}  // namespace
