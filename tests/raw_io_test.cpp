// Raw reads of a volume: the cluster offset rules on FAT and NTFS images made by
// the real tools, the FAT12/16 file-area check, the bad-cluster repeat flag
// (reads made to fail through the read primitive), and the page buffers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform_support.h"
#include "ui/message_id.h"
#include "ui/scripted_ui.h"
#include "volume/byte_device.h"
#include "volume/checks.h"
#include "base/le_reader.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

const char kShortClusterRead[] = "bytesRead==Vcb->BytesPerCluster*numberToRead";
const char kFileAreaCheck[] =
    "Vcb->AllocationSupport.FileAreaLbo==((Vcb->pBpb->Fats*Vcb->pBpb->SectorsPerFat+Vcb->pBpb->ReservedSectors)*"
    "Vcb->BytesPerSector)+(((Vcb->pBpb->RootEntries*32+(Vcb->BytesPerSector-1))/Vcb->BytesPerSector)*Vcb->"
    "BytesPerSector)";

// How the fake read primitive behaves for the next calls.
struct FakeReads {
  int failWith = 0;        // errno of a failing read; 0 reads for real
  size_t partialBytes = 0; // with failWith: bytes delivered by the first call before the failure
  int calls = 0;
};
FakeReads fake;

long FakeRead(int fd, void* buffer, size_t length, int64_t offset) {
  ++fake.calls;
  if (fake.failWith == 0) return ::pread(fd, buffer, length, offset);
  if (fake.partialBytes && fake.calls == 1) return ::pread(fd, buffer, std::min(length, fake.partialBytes), offset);
  errno = fake.failWith;
  return -1;
}

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

class RawIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fake = FakeReads{};
    previousRead = SetReadPrimitive(&FakeRead);
  }
  void TearDown() override {
    SetReadPrimitive(previousRead);
    if (fd >= 0) ::close(fd);
  }

  // Opens `image` and fills the Vcb from its boot sector the way the volume
  // opener does for FAT (only what the readers use).
  void OpenFat(const std::string& image) {
    fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint8_t boot[512];
    ASSERT_EQ(::pread(fd, boot, sizeof boot, 0), 512);
    ByteSpan b(boot, sizeof boot);
    BPB& bpb = *Vcb->pBpb;
    bpb.BytesPerSector = le16(b, 0x0B);
    bpb.SectorsPerCluster = le8(b, 0x0D);
    bpb.ReservedSectors = le16(b, 0x0E);
    bpb.Fats = le8(b, 0x10);
    bpb.RootEntries = le16(b, 0x11);
    bpb.SectorsPerFat = le16(b, 0x16);
    bpb.Fat32SectorsPerFat = le32(b, 0x24);
    Vcb->IsFatVolume = true;
    Vcb->BytesPerSector = bpb.BytesPerSector;
    Vcb->BytesPerCluster = bpb.BytesPerSector * bpb.SectorsPerCluster;
    uint32_t sectorsPerFat = bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat;
    Vcb->AllocationSupport.RootDirLbo = Vcb->BytesPerSector * (bpb.ReservedSectors + bpb.Fats * sectorsPerFat);
    Vcb->AllocationSupport.RootDirSize = bpb.RootEntries * 32u;
    uint32_t rootSectors = (Vcb->AllocationSupport.RootDirSize + Vcb->BytesPerSector - 1) / Vcb->BytesPerSector;
    Vcb->AllocationSupport.FileAreaLbo = Vcb->AllocationSupport.RootDirLbo + rootSectors * Vcb->BytesPerSector;
    Vcb->hVolume = fd;
  }

  ScratchDir dir;
  int fd = -1;
  ReadPrimitive previousRead = nullptr;
  VCB vcb;
  VCB* Vcb = &vcb;
};

TEST_F(RawIoTest, FatClusterTwoIsTheFirstByteOfTheFileArea) {
  // 200 root entries fill 12.5 sectors: the file area starts on the next sector
  // boundary, 13 sectors after the root directory. The Sleuth Kit's fsstat
  // names the first sector of the cluster area; a marker written there must
  // come back as cluster 2.
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440, "-r 200 -S 512 -s 1 -f 2"));
  FILE* fsstat = ::popen(("fsstat '" + image + "'").c_str(), "r");
  ASSERT_NE(fsstat, nullptr);
  long clusterAreaSector = -1;
  char line[256];
  while (std::fgets(line, sizeof line, fsstat))
    if (std::sscanf(line, "** Cluster Area: %ld", &clusterAreaSector) == 1) break;
  ::pclose(fsstat);
  ASSERT_GT(clusterAreaSector, 0);
  std::string bytes = ReadWholeFile(image);
  std::string marker(512, '\0');
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = static_cast<char>('a' + i % 26);
  bytes.replace(static_cast<size_t>(clusterAreaSector) * 512, 512, marker);
  WriteWholeFile(image, bytes);

  ScriptedInterface ui;
  OpenFat(image);
  ASSERT_EQ(Vcb->pBpb->RootEntries, 200);
  EXPECT_EQ(Vcb->AllocationSupport.FileAreaLbo - Vcb->AllocationSupport.RootDirLbo, 13u * 512u);
  EXPECT_EQ(Vcb->AllocationSupport.FileAreaLbo, static_cast<uint32_t>(clusterAreaSector) * 512u);

  uint8_t* buffer = AllocBuffer(512);
  Report(ReadClusters(*Vcb, 2, buffer, 1), ReadSite::Cluster(*Vcb));
  EXPECT_EQ(Bytes(buffer, 512), marker);
  EXPECT_TRUE(ui.boxes.empty());  // the file-area check holds
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, FileAreaCheckNamesAMisplacedFileArea) {
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440, "-r 200 -S 512 -s 1 -f 2"));
  ScriptedInterface ui;
  OpenFat(image);
  // The root directory's bytes without rounding to a whole sector: 6400, not 6656.
  Vcb->AllocationSupport.FileAreaLbo = Vcb->AllocationSupport.RootDirLbo + 200 * 32;
  uint8_t* buffer = AllocBuffer(512);
  Report(ReadClusters(*Vcb, 2, buffer, 1), ReadSite::Cluster(*Vcb));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Application Internal Error");
  EXPECT_NE(ui.boxes[0].text.find(std::string("volume/raw_io.cpp at ")), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find(std::string(": ") + kFileAreaCheck + "\n"), std::string::npos);
  // A zero sector size fails the check instead of dividing by zero.
  Vcb->BytesPerSector = 0;
  Report(ReadClusters(*Vcb, 2, buffer, 1), ReadSite::Cluster(*Vcb));
  EXPECT_EQ(ui.boxes.size(), 2u);
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, Fat32SkipsTheFileAreaCheckAndReadsItsFirstFile) {
  std::string image = dir / "fat32.img";
  ASSERT_TRUE(MakeFatImage(image, 32, 40000, "-s 1"));
  std::string content(512, 'Z');
  WriteWholeFile(dir / "first.txt", content);
  ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + (dir / "first.txt") + "' ::FIRST.TXT"));
  ScriptedInterface ui;
  OpenFat(image);
  ASSERT_EQ(Vcb->pBpb->SectorsPerFat, 0);
  uint8_t* buffer = AllocBuffer(512);
  Report(ReadClusters(*Vcb, 3, buffer, 1), ReadSite::Cluster(*Vcb));  // cluster 2 holds the root directory
  EXPECT_EQ(Bytes(buffer, 512), content);
  Vcb->AllocationSupport.FileAreaLbo += 512;  // would fail the FAT12/16 check
  Report(ReadClusters(*Vcb, 2, buffer, 1), ReadSite::Cluster(*Vcb));
  EXPECT_TRUE(ui.boxes.empty());
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, NtfsClusterZeroIsTheBootSector) {
  std::string image = dir / "ntfs.img";
  ASSERT_TRUE(MakeNtfsImage(image, 8, "-c 4096"));
  fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Vcb->IsFatVolume = false;
  Vcb->BytesPerSector = 512;
  Vcb->BytesPerCluster = 4096;
  Vcb->hVolume = fd;
  ScriptedInterface ui;
  uint8_t* buffer = AllocBuffer(4096);
  Report(ReadClusters(*Vcb, 0, buffer, 1), ReadSite::Cluster(*Vcb));
  EXPECT_EQ(Bytes(buffer + 3, 8), "NTFS    ");
  int64_t mftLcn = static_cast<int64_t>(le64(ByteSpan(buffer, 4096), 0x30));
  Report(ReadClusters(*Vcb, mftLcn, buffer, 1), ReadSite::Cluster(*Vcb));
  EXPECT_EQ(Bytes(buffer, 4), "FILE");
  Report(ReadClusters(*Vcb, 0, buffer, 1), ReadSite::AttributeClusters(*Vcb));
  EXPECT_EQ(Bytes(buffer + 3, 8), "NTFS    ");
  EXPECT_TRUE(ui.boxes.empty());
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, RepeatFlagShowsTheBadClusterMessageOnTheSecondFailureInARow) {
  std::string image = dir / "fat16.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 8192, "-s 1"));
  ScriptedInterface ui;
  OpenFat(image);
  uint8_t* buffer = AllocBuffer(Vcb->BytesPerCluster);

  // Each step reads another cluster, far from the others: a sector found
  // unreadable is never read again, and neighbours would be a dead run.
  struct Step {
    int64_t cluster;
    int failWith;
    bool throws;
    std::vector<std::string> shown;  // the boxes this step adds ("advice": the image-it advice)
    bool flagAfter;
  } steps[] = {
      {7, EIO, true, {"advice"}, true},  // first unreadable cluster: the advice, once, and no 187
      {40, EIO, true, {"Could not read cluster 40, error_invalid_parameter/r/nPossible bad cluster"}, true},
      {60, EIO, true, {}, true},       // a third in a row: the run's message was shown
      {80, 0, false, {}, false},       // a good read clears the flag
      {100, EIO, true, {}, true},      // silent again
      {120, EBADF, false, {"Bad file descriptor"}, false},  // another error: no exception, flag cleared
      {140, EIO, true, {}, true},      // silent again
      {160, EIO, true, {"Could not read cluster 160, error_invalid_parameter/r/nPossible bad cluster"}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("cluster " + std::to_string(step.cluster));
    fake.failWith = step.failWith;
    const size_t before = ui.boxes.size();
    bool threw = false;
    try {
      Report(ReadClusters(*Vcb, step.cluster, buffer, 1), ReadSite::Cluster(*Vcb));
    } catch (const std::invalid_argument& e) {
      threw = true;
      EXPECT_EQ(std::string(e.what()),
                "Read_Cluster:  Could not read cluster " + std::to_string(step.cluster) + ", error_invalid_parameter");
    }
    EXPECT_EQ(threw, step.throws);
    ASSERT_EQ(ui.boxes.size() - before, step.shown.size());
    for (size_t i = 0; i < step.shown.size(); ++i) {
      const auto& box = ui.boxes[before + i];
      if (step.shown[i] == "advice") {
        EXPECT_EQ(box.id, MSG_UNREADABLE_SECTORS);
        EXPECT_NE(box.text.find("ddrescue"), std::string::npos);
      } else {
        EXPECT_EQ(box.text, step.shown[i]);
        EXPECT_EQ(box.caption, "Quorvel Zevu");
        EXPECT_TRUE(box.style & MB_SETFOREGROUND);
      }
    }
    EXPECT_EQ(Vcb->ReadClusterRepeatFlag, step.flagAfter);
  }
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, FailureAfterAPartialReadIsAFailedRead) {
  std::string image = dir / "fat16.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 32768, "-s 8"));
  ScriptedInterface ui;
  OpenFat(image);
  uint8_t* buffer = AllocBuffer(Vcb->BytesPerCluster * 2);
  fake.failWith = EIO;
  fake.partialBytes = 1024;
  EXPECT_THROW(Report(ReadClusters(*Vcb, 2, buffer, 2), ReadSite::Cluster(*Vcb)), std::invalid_argument);
  // Not a short read, and the first failure shows no 187: only the advice to image the device.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].id, MSG_UNREADABLE_SECTORS);
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, ShortReadAtTheEndOfTheVolumeRaisesTheCheck) {
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440, "-s 1"));
  OpenFat(image);
  uint8_t* buffer = AllocBuffer(4096);
  int64_t lastCluster = (1440 * 1024 - Vcb->AllocationSupport.FileAreaLbo) / 512 + 1;
  for (int answer : {IDIGNORE, IDABORT}) {
    ScriptedInterface ui;
    ui.boxAnswers = {answer};
    bool aborted = false;
    try {
      Report(ReadClusters(*Vcb, lastCluster, buffer, 2), ReadSite::Cluster(*Vcb));  // one cluster, then the end
    } catch (const AssertExitException&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, answer == IDABORT);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find(std::string(": ") + kShortClusterRead + "\n"), std::string::npos);
  }
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, PositionsOffTheVolumeAreRefusedWithoutOverflow) {
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440, "-s 64"));
  OpenFat(image);
  ASSERT_LT(Vcb->AllocationSupport.FileAreaLbo, 2 * Vcb->BytesPerCluster);
  uint8_t* buffer = AllocBuffer(Vcb->BytesPerCluster);
  // Cluster numbers whose offset is negative (FAT cluster 0 lies before the
  // file area) or does not fit 64 bits: the system's text, buffer untouched.
  for (int64_t cluster : {int64_t{0}, INT64_MAX, INT64_MIN, int64_t{-1}}) {
    SCOPED_TRACE(cluster);
    ScriptedInterface ui;
    std::memset(buffer, 0x5A, Vcb->BytesPerCluster);
    EXPECT_NO_THROW(Report(ReadClusters(*Vcb, cluster, buffer, 1), ReadSite::Cluster(*Vcb)));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Invalid argument");
    EXPECT_EQ(buffer[0], 0x5A);
  }
  {
    ScriptedInterface ui;
    Report(ReadSectors(*Vcb, INT64_MAX, buffer, 1), ReadSite::Sectors(*Vcb));
    ASSERT_EQ(ui.boxes.size(), 2u);  // the position, then the byte-count check
    EXPECT_EQ(ui.boxes[0].text, "Invalid argument");
    EXPECT_NE(ui.boxes[1].text.find("bytesRead==Vcb->BytesPerSector*numberToRead"), std::string::npos);
  }
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, ReadSectorsReadsWholeSectorsAndOnlyPositionsWithoutABuffer) {
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440));
  OpenFat(image);
  ScriptedInterface ui;
  Report(ReadSectors(*Vcb, 1, nullptr, 4), ReadSite::Sectors(*Vcb));
  EXPECT_EQ(fake.calls, 0);
  uint8_t* buffer = AllocBuffer(1024);
  Report(ReadSectors(*Vcb, 0, buffer, 2), ReadSite::Sectors(*Vcb));
  std::string expected = ReadWholeFile(image).substr(0, 1024);
  EXPECT_EQ(Bytes(buffer, 1024), expected);
  EXPECT_EQ(buffer[510], 0x55);
  EXPECT_EQ(buffer[511], 0xAA);
  EXPECT_TRUE(ui.boxes.empty());
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, AttributeReaderShowsErrorsWithoutTheBadClusterHandling) {
  std::string image = dir / "fat16.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 8192, "-s 1"));
  OpenFat(image);
  uint8_t* buffer = AllocBuffer(Vcb->BytesPerCluster);
  {
    // A refused read: the system's text, then the check of the byte count.
    ScriptedInterface ui;
    fake.failWith = EBADF;
    EXPECT_NO_THROW(Report(ReadClusters(*Vcb, 2, buffer, 1), ReadSite::AttributeClusters(*Vcb)));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, "Bad file descriptor");
    EXPECT_NE(ui.boxes[1].text.find(kShortClusterRead), std::string::npos);
  }
  {
    // An unreadable sector: the advice alone, neither the system's text nor the check.
    ScriptedInterface ui;
    fake.failWith = EIO;
    EXPECT_NO_THROW(Report(ReadClusters(*Vcb, 3, buffer, 1), ReadSite::AttributeClusters(*Vcb)));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].id, MSG_UNREADABLE_SECTORS);
  }
  EXPECT_FALSE(Vcb->ReadClusterRepeatFlag);
  FreeBuffer(buffer);
}

TEST_F(RawIoTest, NullBufferIsADataError) {
  std::string image = dir / "fat12.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440));
  OpenFat(image);
  const std::function<void(VCB&)> readers[] = {
      [](VCB& v) { Report(ReadClusters(v, 2, nullptr, 1), ReadSite::Cluster(v)); },
      [](VCB& v) { Report(ReadClusters(v, 2, nullptr, 1), ReadSite::AttributeClusters(v)); }};
  for (const auto& reader : readers) {
    try {
      reader(*Vcb);
      ADD_FAILURE() << "a null buffer must throw";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Read_Cluster: Buf is zero");
    }
  }
}

// Announced clusters are read into the system's cache ahead of their reads:
// the window of a partition is applied, and nothing outside it is touched.
TEST_F(RawIoTest, AdvisedClustersComeIntoTheSystemsCache) {
  const std::string image = dir / "advice.img";
  const size_t size = size_t{4} << 20;
  {
    const std::string data(size, 'q');
    const int out = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::fsync(out), 0);
    ::close(out);
  }
  fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const long page = ::sysconf(_SC_PAGESIZE);
  auto cached = [&](size_t offset) {
    unsigned char resident = 0;
    return ::mincore(static_cast<uint8_t*>(map) + offset / page * page, 1, &resident) == 0 && (resident & 1);
  };
  if (cached(0) || cached(size / 2)) {
    ::munmap(map, size);
    GTEST_SKIP() << "this file system keeps the file in memory whatever it is told";
  }
  Vcb->IsFatVolume = false;
  Vcb->BytesPerSector = 512;
  Vcb->BytesPerCluster = 4096;
  Vcb->hVolume = fd;
  AttachHandleTarget(fd, HandleTarget{nullptr, int64_t{1} << 20, int64_t{2} << 20});  // a partition at 1 MiB
  AdviseClusters(*Vcb, 16, 16);    // 64 KiB into the partition
  AdviseClusters(*Vcb, 1024, 16);  // past the partition's end
  bool arrived = false;
  for (int i = 0; i < 200 && !arrived; ++i) {
    arrived = cached((size_t{1} << 20) + (64 << 10)) && cached((size_t{1} << 20) + (128 << 10) - 1);
    if (!arrived) ::usleep(5000);
  }
  EXPECT_TRUE(arrived) << "the announced clusters of the partition are read ahead";
  EXPECT_FALSE(cached(64 << 10)) << "the same offset in the whole image is not the partition's";
  EXPECT_FALSE(cached((size_t{3} << 20) + (64 << 10))) << "nothing past the partition's end";
  // Once unreadable sectors were met, nothing is announced any more.
  Vcb->pReadState->unreadable.Add(7, 1, false);
  AdviseClusters(*Vcb, 200, 16);
  ::usleep(100000);
  EXPECT_FALSE(cached((size_t{1} << 20) + (200 << 12))) << "a failing device is read only as asked";
  DetachHandleTarget(fd);
  ::munmap(map, size);
}

TEST(AllocBuffer, GivesZeroedWholeLinesOrPagesAndNothingForZero) {
  EXPECT_EQ(AllocBuffer(0), nullptr);
  FreeBuffer(nullptr);
  struct Case {
    size_t size;
    size_t alignment, rounded;  // below a page: 64-byte lines; from a page on: pages
  };
  const Case cases[] = {{1, 64, 64},         {512, 64, 512},       {1025, 64, 1088},
                        {4095, 64, 4096},    {4096, 4096, 4096},   {4097, 4096, 8192},
                        {65548, 4096, 69632}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    uint8_t* p = AllocBuffer(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
    EXPECT_GE(BufferCapacity(p), c.rounded);
    for (size_t i = 0; i < c.rounded; ++i) ASSERT_EQ(p[i], 0) << i;
    FreeBuffer(p);
  }
  try {
    AllocBuffer(SIZE_MAX);
    ADD_FAILURE() << "an impossible size must throw";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "Can't allocate memory for buffer");
  }
}

}  // namespace
