// Loading and freeing whole volumes: made by mkfs.fat and mkntfs, the committed
// samples and the third-party corpus, compared with The Sleuth Kit; the
// recursion guard; rejected and damaged volumes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ntfs/volume_load.h"
#include "resources/strings.h"
#include "ui/scripted_ui.h"
#include "volume/checks.h"
#include "fat/fat_table.h"
#include "ntfs/open_volume.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// Attaches disk images under drive letters, loads them through LoadVolume or OpenVolume, and
// judges the outcome by tool output, recorded boxes, exceptions and the count of open descriptors.
// A ScriptedInterface has to exist before the load, since it records the boxes the load shows. The
// unique_ptr slot owns the session: LoadVolume fills it and returns a plain pointer to the same
// object, and FreeVolume empties it. The drive table outlives a single load, so the tests that
// attach clear it when done. The damage tests patch a clean image's bytes in memory, write them to
// a new file and load that.
bool AnyBoxContains(const ScriptedInterface& ui, const std::string& text) {
  for (const RecordedBox& b : ui.boxes)
    if (b.text.find(text) != std::string::npos) return true;
  return false;
}

// One line for each box, as "[caption] text", appended to failed checks so that an unexpected box
// can be read in the test log.
std::string AllTexts(const ScriptedInterface& ui) {
  std::string s;
  for (const RecordedBox& b : ui.boxes) s += "[" + b.caption + "] " + b.text + "\n";
  return s;
}

// The loaded volume's geometry and bitmap against fsstat and blkls.
void ExpectSameAsSleuthKit(const std::string& image, const Fsstat& f, const VolumeSession& session) {
  const VCB* Vcb = session.Vcb.get();
  const BitVector& mftbitmapptr = session.mftbitmapptr;
  const BitVector& VolumeBitmap = session.VolumeBitmap;
  const uint32_t mftsize = session.mftsize;
  EXPECT_EQ(Vcb->BytesPerSector, f.sectorSize);
  EXPECT_EQ(Vcb->BytesPerCluster, f.clusterSize);
  std::vector<bool> allocated = AllocatedBlocks(image);
  ASSERT_FALSE(allocated.empty());
  int64_t free = 0;
  if (f.type == "NTFS") {
    EXPECT_FALSE(Vcb->IsFatVolume);
    EXPECT_EQ(Vcb->TotalClusters, f.lastCluster + 1);
    EXPECT_EQ(Vcb->MftStartLcn, f.mftStart);
    EXPECT_EQ(Vcb->BytesPerFileRecordSegment, f.recordSize);
    EXPECT_GT(mftsize, 0u);
    EXPECT_EQ(mftbitmapptr.bitCount, mftsize / Vcb->BytesPerFileRecordSegment);
    EXPECT_TRUE(mftbitmapptr.Test(0));  // $MFT is in use
    ASSERT_EQ(VolumeBitmap.bitCount, static_cast<uint32_t>(Vcb->TotalClusters));
    ASSERT_GE(allocated.size(), VolumeBitmap.bitCount);
    for (uint32_t i = 0; i < VolumeBitmap.bitCount; ++i) {
      ASSERT_EQ(VolumeBitmap.Test(i), allocated[i]) << "cluster " << i;
      free += !allocated[i];
    }
  } else if (f.type == "exFAT") {
    // The allocation bitmap read as the volume bitmap, cluster by cluster
    // against blkls.
    EXPECT_TRUE(Vcb->IsExfatVolume);
    EXPECT_EQ(Vcb->TotalClusters, f.lastCluster - 1);
    EXPECT_EQ(Vcb->AllocationSupport.FileAreaLbo / Vcb->BytesPerSector, f.clusterAreaStart);
    EXPECT_EQ(Vcb->Exfat.FatOffset, f.fatStart);
    EXPECT_EQ(Vcb->Exfat.FatLength, f.fatEnd - f.fatStart + 1);
    ASSERT_EQ(VolumeBitmap.bitCount, static_cast<uint32_t>(Vcb->TotalClusters));
    const uint32_t sectorsPerCluster = Vcb->BytesPerCluster / Vcb->BytesPerSector;
    for (uint32_t i = 0; i < VolumeBitmap.bitCount; ++i) {
      size_t sector = f.clusterAreaStart + static_cast<size_t>(i) * sectorsPerCluster;
      ASSERT_LT(sector, allocated.size());
      ASSERT_EQ(VolumeBitmap.Test(i), allocated[sector]) << "cluster " << i + 2;
      free += !allocated[sector];
    }
  } else {
    EXPECT_TRUE(Vcb->IsFatVolume);
    EXPECT_EQ("FAT" + std::to_string(Vcb->AllocationSupport.FatEntryBits), f.type);
    EXPECT_EQ(Vcb->AllocationSupport.NumberOfClusters, f.lastCluster - 1);
    EXPECT_EQ(Vcb->TotalClusters, f.lastCluster - 1);
    EXPECT_EQ(Vcb->AllocationSupport.FileAreaLbo / Vcb->BytesPerSector, f.clusterAreaStart);
    EXPECT_EQ(Vcb->pBpb->ReservedSectors, f.fatStart);
    const uint32_t spf = Vcb->pBpb->SectorsPerFat ? Vcb->pBpb->SectorsPerFat : Vcb->pBpb->Fat32SectorsPerFat;
    EXPECT_EQ(spf, f.fatEnd - f.fatStart + 1);
    EXPECT_EQ(mftsize, 0u);
    EXPECT_FALSE(mftbitmapptr.loaded());
    ASSERT_EQ(VolumeBitmap.bitCount, static_cast<uint32_t>(Vcb->TotalClusters));
    const uint32_t sectorsPerCluster = Vcb->BytesPerCluster / Vcb->BytesPerSector;
    for (uint32_t i = 0; i < VolumeBitmap.bitCount; ++i) {
      size_t sector = f.clusterAreaStart + static_cast<size_t>(i) * sectorsPerCluster;
      ASSERT_LT(sector, allocated.size());
      ASSERT_EQ(VolumeBitmap.Test(i), allocated[sector]) << "cluster " << i + 2;
      free += !allocated[sector];
    }
  }
  EXPECT_EQ(Vcb->FreeClusters, free);
}

// Loads `image` twice in a row, checking each load against fsstat (when it
// knows the image) and that freeing leaves nothing behind.
void LoadTwiceAndCompare(const std::string& image, bool expectNoBoxes) {
  SCOPED_TRACE(image);
  const Fsstat f = RunFsstat(image);
  DriveTable drives;
  char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  const int descriptors = OpenDescriptors();  // the table's own included: it holds the image open
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* session = LoadVolume(slot, drives.Source(letter));
    ASSERT_NE(session, nullptr) << AllTexts(ui);
    EXPECT_EQ(slot.get(), session);
    EXPECT_GT(session->hVolume(), 2);
    EXPECT_EQ(session->Vcb->RootPath, std::string(1, letter) + ":\\");
    if (!f.type.empty()) ExpectSameAsSleuthKit(image, f, *session);
    if (expectNoBoxes) {
      EXPECT_TRUE(ui.boxes.empty()) << AllTexts(ui);
    }
    FreeVolume(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

}  // namespace

TEST(VolumeLoad, MadeVolumesMatchTheSleuthKit) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string file = dir / "data.bin";
  ASSERT_TRUE(RunQuietly("head -c 70000 /dev/urandom > '" + file + "'"));
  // FAT32 entries keep four reserved upper bits: free entries whose reserved
  // bits are set (as some systems leave them) are free all the same.
  auto reservedBitsOnFreeEntries = [](const std::string& image) {
    std::string bytes = ReadWholeFile(image);
    const uint32_t bytesPerSector = static_cast<uint8_t>(bytes[0x0B]) | static_cast<uint8_t>(bytes[0x0C]) << 8;
    const uint32_t reserved = static_cast<uint8_t>(bytes[0x0E]) | static_cast<uint8_t>(bytes[0x0F]) << 8;
    for (uint32_t cluster = 1000; cluster < 1100; ++cluster) {
      const size_t at = size_t{reserved} * bytesPerSector + 4 * cluster;
      if (bytes.compare(at, 4, std::string(4, '\0')) != 0) return false;  // only free entries
      bytes[at + 3] = static_cast<char>(0xF0);
    }
    WriteWholeFile(image, bytes);
    return true;
  };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    std::function<bool(const std::string&)> patch = nullptr;
  } cases[] = {
      {"fat12", [](const std::string& p) { return MakeFatImage(p, 12, 1440); }},
      {"fat16", [](const std::string& p) { return MakeFatImage(p, 16, 16384, "-s 4"); }},
      {"fat16-4096", [](const std::string& p) { return MakeFatImage(p, 16, 65536, "-S 4096 -s 1"); }},
      {"fat32", [](const std::string& p) { return MakeFatImage(p, 32, 40000, "-s 1"); }},
      {"fat32-reserved-bits", [](const std::string& p) { return MakeFatImage(p, 32, 40000, "-s 1"); },
       reservedBitsOnFreeEntries},
      {"ntfs", [](const std::string& p) { return MakeNtfsImage(p, 8); }},
      {"ntfs-512", [](const std::string& p) { return MakeNtfsImage(p, 4, "-c 512"); }},
      {"ntfs-64k", [](const std::string& p) { return MakeNtfsImage(p, 64, "-c 65536"); }},
  };
  for (const Case& c : cases) {
    std::string image = dir / (std::string(c.name) + ".img");
    ASSERT_TRUE(c.make(image)) << c.name;
    if (std::string(c.name).rfind("fat", 0) == 0) {
      ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + file + "' ::ONE.BIN && mcopy -i '" + image + "' '" + file +
                             "' ::TWO.BIN && mdel -i '" + image + "' ::ONE.BIN"));
    }
    if (c.patch) {
      ASSERT_TRUE(c.patch(image)) << c.name;
    }
    ASSERT_FALSE(RunFsstat(image).type.empty()) << c.name;
    LoadTwiceAndCompare(image, true);
  }
}

TEST(VolumeLoad, SamplesLoadTwice) {
  const std::string samples = std::string(QUORVEL_SOURCE_DIR) + "/samples";
  // Counts the images tried, so that a directory without any .img file fails the test instead of
  // passing with nothing checked.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    if (entry.path().extension() != ".img") continue;
    ++seen;
    LoadTwiceAndCompare(entry.path().string(), true);
  }
  EXPECT_GT(seen, 0);
}

TEST(VolumeLoad, CorpusLoadsTwice) {
  const std::string corpus = "/work/shared/corpus";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  ScratchDir dir;
  // A shell loop reports the status of its last command only, so the image count below is what
  // notices an earlier archive that did not unpack.
  ASSERT_TRUE(RunQuietly("cd '" + dir.path() + "' && for z in '" + corpus + "'/*.zip; do unzip -q -o \"$z\"; done && " +
                         "for g in '" + corpus + "'/*.gz; do gunzip -c \"$g\" > \"$(basename \"$g\" .gz)\"; done"));
  std::vector<std::string> images;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::string ext = entry.path().extension().string();
    if (ext == ".dd" || ext == ".raw") images.push_back(entry.path().string());
  }
  ASSERT_EQ(images.size(), 8u);
  for (const std::string& image : images) {
    // Volumes made by other systems may draw advisory boxes; the geometry and
    // the bitmap must still agree with The Sleuth Kit.
    LoadTwiceAndCompare(image, false);
  }
}

TEST(VolumeLoad, SecondLoadWhileLoadedIsRefused) {
  const std::string image = std::string(QUORVEL_SOURCE_DIR) + "/samples/fat12.img";
  DriveTable drives;
  char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  ScriptedInterface ui;
  std::unique_ptr<VolumeSession> slot;
  VolumeSession* session = LoadVolume(slot, drives.Source(letter));
  ASSERT_NE(session, nullptr);
  const HANDLE h = session->hVolume();
  const uint8_t* bitmapBytes = session->VolumeBitmap.bytes().data();
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(LoadVolume(slot, drives.Source(letter)), nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Can't start a second operation while one is running: recursion error");
  EXPECT_EQ(ui.boxes[0].caption, "Quorvel Zevu");
  EXPECT_EQ(slot.get(), session);
  EXPECT_EQ(session->hVolume(), h);
  EXPECT_EQ(session->VolumeBitmap.bytes().data(), bitmapBytes);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  FreeVolume(slot);
  EXPECT_EQ(slot, nullptr);
}

// Freeing twice must not close a descriptor that the number now names.
TEST(VolumeLoad, FreeVolumeClosesOnlyItsOwnHandle) {
  const std::string image = std::string(QUORVEL_SOURCE_DIR) + "/samples/fat12.img";
  DriveTable drives;
  char letter = drives.Attach(image);
  ScriptedInterface ui;
  std::unique_ptr<VolumeSession> slot;
  ASSERT_NE(LoadVolume(slot, drives.Source(letter)), nullptr);
  FreeVolume(slot);
  int reused = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(reused, 0);
  FreeVolume(slot);
  EXPECT_NE(::fcntl(reused, F_GETFD), -1) << "a stale handle closed another file";
  ::close(reused);
  EXPECT_TRUE(ui.boxes.empty()) << AllTexts(ui);
}

TEST(VolumeLoad, RejectedVolumesLeaveNothingBehind) {
  ScratchDir dir;
  std::string ext4 = dir / "ext4.img";
  ASSERT_TRUE(RunQuietly("truncate -s 4M '" + ext4 + "' && mkfs.ext4 -q -F '" + ext4 + "'"));

  struct Case {
    std::string image;
    std::string text;
    std::string caption;
  } cases[] = {
      {ext4, "Not an NTFS or FAT file system!", "not NTFS or FAT"},
      {dir / "missing.img", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    DriveTable drives;
    char letter = c.text.empty() ? 'Q' : drives.Attach(c.image);
    ASSERT_NE(letter, 0);
    const int descriptors = OpenDescriptors();  // the table holds the image open
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    EXPECT_EQ(LoadVolume(slot, drives.Source(letter)), nullptr);
    EXPECT_EQ(slot, nullptr);
    if (!c.text.empty()) {
      ASSERT_EQ(ui.boxes.size(), 1u) << AllTexts(ui);
      EXPECT_EQ(ui.boxes[0].text, c.text);
      EXPECT_EQ(ui.boxes[0].caption, c.caption);
    } else {
      EXPECT_FALSE(ui.boxes.empty());  // no drive behind the letter: the system's text
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

TEST(VolumeLoad, UnreadableDeviceIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
  ScratchDir dir;
  std::string image = dir / "locked.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440));
  DriveTable drives;
  char letter = drives.Attach(image);
  ASSERT_NE(letter, 0);
  ASSERT_EQ(::chmod(image.c_str(), 0), 0);
  ScriptedInterface ui;
  std::unique_ptr<VolumeSession> slot;
  EXPECT_EQ(LoadVolume(slot, drives.Source(letter)), nullptr);
  ASSERT_GE(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, LoadString(IDS_ACCESS_DENIED));
  EXPECT_EQ(slot, nullptr);
}

namespace {

// Stores the low `width` bytes of v, lowest byte first, as boot sector fields are laid out: 4097
// (0x1001) in two bytes becomes 01 10. The range from off to off + width must lie inside b, and
// width may be at most 8.
void Put(std::vector<uint8_t>& b, size_t off, uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Boot sectors with absurd values end in the messages and checks of the open
// (answered Ignore), or in an exception, never in a fault, a huge allocation
// or a descriptor left open.
TEST(VolumeLoad, DamagedBootSectors) {
  ScratchDir dir;
  std::string fat16 = dir / "fat16.img", fat32 = dir / "fat32.img", ntfs = dir / "ntfs.img";
  ASSERT_TRUE(MakeFatImage(fat16, 16, 8192, "-s 1"));
  ASSERT_TRUE(MakeFatImage(fat32, 32, 40000, "-s 1"));
  ASSERT_TRUE(MakeNtfsImage(ntfs, 8));
  const int64_t eightMiB = 8 << 20;

  struct Case {
    const char* what;
    const std::string* image;
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* box;  // a text that must be shown, or null
    bool loads;       // LoadVolume returns a handle (else it fails or throws)
  } cases[] = {
      {"bad jump byte", &fat16, [](auto& b) { b[0] = 0; }, "Jump block bad.", true},
      {"4097 bytes per sector", &fat16, [](auto& b) { Put(b, 0x0B, 4097, 2); }, "BytesPerSector > 2048.", true},
      {"no sectors per cluster", &fat16, [](auto& b) { b[0x0D] = 0; }, "Vcb->TotalClusters > 0", true},
      {"tiny sector count", &fat16, [](auto& b) { Put(b, 0x13, 50, 2); }, "pBpb->LargeSectors > 100 || pBpb->Sectors > 100",
       false},
      {"FAT16 of four billion sectors", &fat16, [](auto& b) { Put(b, 0x13, 0, 2); Put(b, 0x20, 0xFFFFFFFF, 4); }, nullptr,
       true},
      {"FAT32 of four billion sectors and FAT sectors", &fat32,
       [](auto& b) { Put(b, 0x20, 0xFFFFFFFF, 4); Put(b, 0x24, 0x7FFFFFFF, 4); }, nullptr, true},
      {"NTFS record size code 0", &ntfs, [](auto& b) { b[0x40] = 0; }, nullptr, false},
      {"NTFS record size 2 GB", &ntfs, [](auto& b) { b[0x40] = static_cast<uint8_t>(-31); }, nullptr, false},
      {"NTFS MFT beyond the volume", &ntfs, [](auto& b) { Put(b, 0x30, 1ull << 40, 8); }, nullptr, false},
      {"NTFS of 2^63 sectors", &ntfs, [](auto& b) { Put(b, 0x28, 0x7FFFFFFFFFFFFFFFull, 8); }, nullptr, true},
      {"NTFS without cluster size", &ntfs, [](auto& b) { b[0x0D] = 0; Put(b, 0x28, 0x7FFFFFFFFFFFFFFFull, 8); }, nullptr,
       false},
      {"NTFS sector count below 100", &ntfs, [](auto& b) { Put(b, 0x28, 64, 8); }, "BootSector->NumberSectors > 100",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = dir / "damaged.img";
    std::vector<uint8_t> bytes = ReadBytes(*c.image);
    c.patch(bytes);
    // NTFS keeps a copy of its boot sector in its last sector: the copy
    // carries the same damage, so that the open reads the damaged values.
    if (c.image == &ntfs) std::copy(bytes.begin(), bytes.begin() + 512, bytes.end() - 512);
    WriteBytes(image, bytes);
    DriveTable drives;
    char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    const int descriptors = OpenDescriptors();  // the table holds the image open
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* session = nullptr;
    try {
      session = LoadVolume(slot, drives.Source(letter));
    } catch (const std::exception& e) {
      ui.log.push_back(std::string("exception: ") + e.what());
    }
    if (c.box) {
      EXPECT_TRUE(AnyBoxContains(ui, c.box)) << AllTexts(ui);
    }
    if (c.loads) {
      ASSERT_NE(session, nullptr) << AllTexts(ui);
      EXPECT_GT(session->hVolume(), 2);
      // Never more clusters than the device holds.
      const VCB& vcb = *session->Vcb;
      if (vcb.BytesPerCluster) {
        EXPECT_LE(vcb.TotalClusters, eightMiB * 5 / vcb.BytesPerCluster);
      }
    }
    FreeVolume(slot);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    std::remove(image.c_str());
  }
}

namespace {

// Appends a one-cluster sparse run to the unnamed data attribute's run list of
// MFT record `record` in an NTFS image (MFT contiguous from its start).
bool AppendSparseRun(std::vector<uint8_t>& image, uint32_t record) {
  // Reads the geometry from the image's own boot sector, lowest byte first, so the helper works
  // for other cluster sizes; only the record size of 1024 is fixed.
  const uint64_t bytesPerSector = image[0x0B] | (image[0x0C] << 8);
  const uint64_t clusterBytes = bytesPerSector * image[0x0D];
  uint64_t mft = 0;
  for (int i = 0; i < 8; ++i) mft |= static_cast<uint64_t>(image[0x30 + i]) << (8 * i);
  // With 4096-byte clusters and the MFT at cluster 4, record 6 starts at 16384 + 6144 = 22528.
  const size_t base = mft * clusterBytes + record * 1024;
  auto le16 = [&](size_t off) { return static_cast<size_t>(image[off] | (image[off + 1] << 8)); };
  auto le32 = [&](size_t off) { return le16(off) | (le16(off + 2) << 16); };
  // The word at 0x14 of a record gives the offset of its first attribute. The walk below adds each
  // attribute's length, stored at offset 4, until it meets type 0x80 ($DATA) or the end mark
  // 0xFFFFFFFF.
  size_t attr = base + le16(base + 0x14);
  while (le32(attr) != 0xFFFFFFFF && le32(attr) != 0x80) attr += le32(attr + 4);
  // A zero byte at offset 8 means the attribute is resident: its data lies in the record and there
  // is no run list to extend.
  if (le32(attr) != 0x80 || image[attr + 8] == 0) return false;
  // In a run's header byte the low half is the size of the length field and the high half the size
  // of the offset field. A header of 0x21 thus takes 1 + 1 + 2 = 4 bytes, and a zero byte ends the
  // list.
  size_t run = attr + le16(attr + 0x20);
  while (image[run] != 0) run += 1 + (image[run] & 15) + (image[run] >> 4);
  // The update-sequence words sit in the last two bytes of every 512 bytes.
  for (size_t p = run; p < run + 3; ++p)
    if ((p - base) % 512 >= 510 || p + 1 > attr + le32(attr + 4)) return false;
  // The old end byte becomes a header with one length byte and no offset bytes, which marks a
  // sparse run. Its length is one cluster, and a new end byte follows. The attribute's length and
  // sizes stay unchanged, so the two extra bytes must fit into its padding.
  image[run] = 0x01;
  image[run + 1] = 0x01;
  image[run + 2] = 0x00;
  return true;
}

}  // namespace

// The MFT or the volume bitmap with a sparse stretch cannot be understood: the
// load throws the fatal-volume exception (the front ends show it and end),
// shows no box itself and leaves nothing open.
TEST(VolumeLoad, SparseStretchesInTheSystemFilesAreFatal) {
  ScratchDir dir;
  std::string clean = dir / "clean.img";
  ASSERT_TRUE(MakeNtfsImage(clean, 8));
  struct Case {
    uint32_t record;
    const char* message;
  } cases[] = {
      {0, "MFT not understood, has skipped clusters"},
      {6, "Volume Bitmap not understood, has skipped clusters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<uint8_t> bytes = ReadBytes(clean);
    ASSERT_TRUE(AppendSparseRun(bytes, c.record));
    std::string image = dir / ("sparse" + std::to_string(c.record) + ".img");
    WriteBytes(image, bytes);
    DriveTable drives;
    char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    const int descriptors = OpenDescriptors();
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    try {
      LoadVolume(slot, drives.Source(letter));
      ADD_FAILURE() << "the load went on";
    } catch (const FatalVolumeError& e) {
      EXPECT_EQ(e.text(), c.message);
      EXPECT_EQ(e.caption(), "Fatal Error");
    }
    EXPECT_FALSE(AnyBoxContains(ui, c.message)) << AllTexts(ui);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // The front ends' box: the text under its caption, with the stop icon.
    ShowFatalVolumeError(FatalVolumeError(c.message, "Fatal Error"));
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, c.message);
    EXPECT_EQ(ui.boxes.back().caption, "Fatal Error");
    EXPECT_EQ(ui.boxes.back().style & MB_ICONMASK, static_cast<unsigned>(MB_ICONSTOP));
  }
}

// quorvel-cli turns the fatal-volume exception into its box on stderr and
// exit status 1, for a load alone (info) and for a scan.
TEST(VolumeLoad, QuorvelCliEndsWithStatusOneOnAFatalVolume) {
  ScratchDir dir;
  std::string clean = dir / "clean.img";
  ASSERT_TRUE(MakeNtfsImage(clean, 8));
  std::vector<uint8_t> bytes = ReadBytes(clean);
  ASSERT_TRUE(AppendSparseRun(bytes, 6));
  const std::string image = dir / "sparse6.img";
  WriteBytes(image, bytes);
  for (const char* command : {"info", "scan"}) {
    SCOPED_TRACE(command);
    // Stderr goes to a file of its own, so that stdout can be checked to be empty; each command
    // overwrites the file.
    const std::string err = dir / "err.txt";
    int status = -1;
    const std::string out =
        RunCommand("'" + std::string(QUORVEL_CLI) + "' " + command + " '" + image + "' 2>'" + err + "'", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    const std::string stderrText = ReadWholeFile(err);
    EXPECT_NE(stderrText.find("Fatal Error: Volume Bitmap not understood, has skipped clusters\n"), std::string::npos)
        << stderrText;
    // Not taken for a damaged file: no scan-failure message.
    EXPECT_EQ(stderrText.find(LoadString(IDS_SCAN_EXCEPTION)), std::string::npos) << stderrText;
  }
}

// Which boot sectors open as raw volumes, and as which file system.
TEST(OpenVolume, RawVolumesFromTheBootSector) {
  ScratchDir dir;
  std::string fat16 = dir / "fat16.img", ntfs = dir / "ntfs.img";
  ASSERT_TRUE(MakeFatImage(fat16, 16, 8192, "-s 1"));
  ASSERT_TRUE(MakeNtfsImage(ntfs, 8));
  struct Case {
    const char* what;
    const std::string* image;
    std::function<void(std::vector<uint8_t>&)> patch;
    bool isFat;
    bool isRaw;
  } cases[] = {
      {"NTFS", &ntfs, [](auto&) {}, false, false},
      {"FAT16", &fat16, [](auto&) {}, true, false},
      {"NTFS failing its test", &ntfs, [](auto& b) { b[0x40] = 0; }, false, true},
      {"FAT failing its test", &fat16, [](auto& b) { b[0x0D] = 3; }, true, true},
      {"FAT failing its test named NTFS", &fat16, [](auto& b) { b[0x0D] = 3; std::memcpy(&b[3], "NTFS    ", 8); },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = dir / "patched.img";
    std::vector<uint8_t> bytes = ReadBytes(*c.image);
    c.patch(bytes);
    // The copy of an NTFS boot sector in its last sector says the same.
    if (c.image == &ntfs) std::copy(bytes.begin(), bytes.begin() + 512, bytes.end() - 512);
    WriteBytes(image, bytes);
    DriveTable drives;
    char letter = drives.Attach(image);
    ASSERT_NE(letter, 0);
    const bool tableKnowsIt = !drives.Find(letter)->fileSystem.empty();
    ScriptedInterface ui;
    VCB vcb;
    VolumeSource source = drives.Source(letter);
    source.letter = static_cast<char>(std::tolower(letter));  // the root path is upper-cased
    HANDLE h = OpenVolume(vcb, source);
    ASSERT_GT(h, 2);
    EXPECT_EQ(vcb.hVolume, h);
    EXPECT_EQ(vcb.RootPath, std::string(1, letter) + ":\\");
    EXPECT_EQ(vcb.IsFatVolume, c.isFat);
    EXPECT_EQ(vcb.IsRawVolume, c.isRaw);
    // The second raw-volume message only when the drive table knew no file system either.
    EXPECT_EQ(AnyBoxContains(ui, "This is an unknown or raw file system!"), c.isRaw && !tableKnowsIt) << AllTexts(ui);
    EXPECT_TRUE(CloseHandle(h));
    std::remove(image.c_str());
  }
}
