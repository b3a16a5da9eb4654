// Scattered reads gathered into a plan: issued in ascending order, close ones
// merged within the bounds, each read's bytes and outcome as if read alone,
// also where sectors cannot be read or a read lies off the volume.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform_support.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/read_plan.h"
#include "volume/read_state.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;
constexpr int64_t kClusters = 2048;

// The system reads the reader makes, and a stretch of bytes that fails with EIO.
struct Device {
  std::vector<std::pair<int64_t, size_t>> reads;  // offset, length
  int64_t badFrom = -1;
  int64_t badTo = -1;
};
Device device;

long RecordingRead(int fd, void* buffer, size_t length, int64_t offset) {
  device.reads.emplace_back(offset, length);
  if (device.badFrom >= 0 && offset < device.badTo && offset + static_cast<int64_t>(length) > device.badFrom) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buffer, length, offset);
}

// Each 4-byte word of the image holds its own number.
uint32_t WordAt(ByteSpan bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

class ReadPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::string bytes(static_cast<size_t>(kClusters) * kClusterBytes, '\0');
    for (uint32_t w = 0; w < bytes.size() / 4; ++w) std::memcpy(&bytes[static_cast<size_t>(w) * 4], &w, 4);
    image = dir / "words.img";
    WriteWholeFile(image, bytes);
    fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    vcb.IsFatVolume = false;  // cluster n starts at byte n * 4096
    vcb.BytesPerSector = 512;
    vcb.BytesPerCluster = kClusterBytes;
    vcb.hVolume = fd;
    device = Device{};
    previous = SetReadPrimitive(&RecordingRead);
  }
  void TearDown() override {
    SetReadPrimitive(previous);
    if (fd >= 0) ::close(fd);
  }

  // Every byte of read `index` of `plan`, of `count` clusters from `first`, is the image's.
  void ExpectImageBytes(const ReadPlan& plan, size_t index, int64_t first, uint32_t count) {
    const ByteSpan bytes = plan.Bytes(index);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(count) * kClusterBytes);
    for (size_t at = 0; at < bytes.size(); at += 4)
      ASSERT_EQ(WordAt(bytes, at), static_cast<uint32_t>((first * kClusterBytes + static_cast<int64_t>(at)) / 4))
          << "read " << index << " byte " << at;
  }

  ScratchDir dir;
  std::string image;
  int fd = -1;
  VCB vcb;
  ReadPrimitive previous = nullptr;
};

TEST_F(ReadPlanTest, ReadsInAscendingOrderMergingCloseReadsWithinTheBounds) {
  const uint64_t gapClusters = ReadPlan::kMergeGapBytes / kClusterBytes;
  const uint64_t requestClusters = ReadPlan::kMaxRequestBytes / kClusterBytes;
  std::vector<std::pair<int64_t, uint32_t>> longRun;
  for (int64_t c = 0; c < static_cast<int64_t>(requestClusters) + 76; ++c) longRun.emplace_back(c, 1);
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, uint32_t>> reads;  // first cluster, count, in the order asked
    size_t requests;
  } cases[] = {
      {"one read", {{5, 1}}, 1},
      {"touching, asked out of order", {{101, 1}, {99, 1}, {100, 2}}, 1},
      {"a gap of the bound", {{10, 1}, {11 + static_cast<int64_t>(gapClusters), 1}}, 1},
      {"a gap past the bound", {{10, 1}, {12 + static_cast<int64_t>(gapClusters), 1}}, 2},
      {"overlapping and repeated", {{50, 4}, {52, 4}, {50, 1}}, 1},
      {"a run longer than one request", longRun, 2},
      {"far apart, asked backwards", {{2000, 1}, {1000, 2}, {0, 1}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.reads.clear();
    ReadPlan plan(vcb);
    for (const auto& [first, count] : c.reads) plan.AddClusters(first, count);
    plan.Run();
    EXPECT_EQ(plan.Requests(), c.requests);
    ASSERT_EQ(device.reads.size(), c.requests);
    EXPECT_TRUE(std::is_sorted(device.reads.begin(), device.reads.end())) << "the requests go in disk order";
    for (const auto& [offset, length] : device.reads) EXPECT_LE(length, ReadPlan::kMaxRequestBytes);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_TRUE(plan.Outcome(i).ok()) << i;
      EXPECT_EQ(plan.Outcome(i).firstCluster, c.reads[i].first);
      EXPECT_EQ(plan.Outcome(i).offset, c.reads[i].first * kClusterBytes);
      ExpectImageBytes(plan, i, c.reads[i].first, c.reads[i].second);
    }
  }
}

TEST_F(ReadPlanTest, AnUnreadableSectorIsTheFailureOfTheReadThatHoldsItAlone) {
  ScriptedInterface ui;
  // Sector 3 of cluster 12 cannot be read.
  device.badFrom = 12 * kClusterBytes + 3 * 512;
  device.badTo = device.badFrom + 512;
  ReadPlan plan(vcb);
  plan.AddClusters(14);
  plan.AddClusters(12);
  plan.AddClusters(10);
  plan.Run();
  EXPECT_TRUE(plan.Outcome(0).ok());
  EXPECT_TRUE(plan.Outcome(2).ok());
  ExpectImageBytes(plan, 0, 14, 1);
  ExpectImageBytes(plan, 2, 10, 1);
  const ReadOutcome& bad = plan.Outcome(1);
  ASSERT_EQ(bad.failures.size(), 1u);
  EXPECT_TRUE(bad.HasUnreadable());
  EXPECT_EQ(bad.failures[0].at, 3u * 512u);
  EXPECT_EQ(bad.failures[0].length, 512u);
  EXPECT_EQ(bad.FirstSector(bad.failures[0]), 12 * 8 + 3);
  const ByteSpan bytes = plan.Bytes(1);
  EXPECT_TRUE(std::all_of(bytes.begin() + 3 * 512, bytes.begin() + 4 * 512, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(WordAt(bytes, 4 * 512), static_cast<uint32_t>((12 * kClusterBytes + 4 * 512) / 4));

  // Now that the volume has unreadable sectors, the clusters between two
  // reads are not read to join them: they could hold more.
  ASSERT_FALSE(vcb.pReadState->unreadable.empty());
  device.reads.clear();
  plan.Clear();
  plan.AddClusters(22);
  plan.AddClusters(20);
  plan.AddClusters(23);
  plan.Run();
  EXPECT_EQ(plan.Requests(), 2u + 1u);  // the first Run's one, then 20 and 22-23
  for (const auto& [offset, length] : device.reads)
    EXPECT_FALSE(offset < 22 * kClusterBytes && offset + static_cast<int64_t>(length) > 21 * kClusterBytes)
        << "cluster 21 is read";
  ExpectImageBytes(plan, 0, 22, 1);
  ExpectImageBytes(plan, 1, 20, 1);
  ExpectImageBytes(plan, 2, 23, 1);
}

TEST_F(ReadPlanTest, ReadsOffTheVolumeOrPastItsEndFailAloneAndZeroed) {
  ReadPlan plan(vcb);
  plan.AddClusters(kClusters - 1, 2);  // the last cluster, and one past the end
  plan.AddClusters(-1);
  plan.AddClusters(kClusters - 2);
  plan.AddClusters(INT64_MAX);
  plan.Run();
  const ReadOutcome& end = plan.Outcome(0);
  ASSERT_EQ(end.failures.size(), 1u);
  EXPECT_EQ(end.failures[0].fault, ReadFault::ShortRead);
  EXPECT_EQ(end.failures[0].at, kClusterBytes);
  const ByteSpan endBytes = plan.Bytes(0);
  EXPECT_TRUE(std::all_of(endBytes.begin() + kClusterBytes, endBytes.end(), [](uint8_t b) { return b == 0; }));
  for (size_t off : {size_t{1}, size_t{3}}) {
    const ReadOutcome& outcome = plan.Outcome(off);
    ASSERT_EQ(outcome.failures.size(), 1u) << off;
    EXPECT_EQ(outcome.failures[0].fault, ReadFault::OffVolume);
    const ByteSpan bytes = plan.Bytes(off);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << off;
  }
  EXPECT_TRUE(plan.Outcome(2).ok());
  ExpectImageBytes(plan, 2, kClusters - 2, 1);
  for (size_t at = 0; at < kClusterBytes; at += 4)  // its first cluster came in
    ASSERT_EQ(WordAt(endBytes, at), static_cast<uint32_t>(((kClusters - 1) * kClusterBytes + static_cast<int64_t>(at)) / 4));
}

TEST_F(ReadPlanTest, StorageUsedAgainAfterClearHoldsNothingOfTheReadsBefore) {
  // A second round on the kept storage: a read that fails shows zeros, not
  // the bytes an earlier round left there.
  ReadPlan plan(vcb);
  for (int64_t c = 100; c < 108; ++c) plan.AddClusters(c);
  plan.Run();
  plan.Clear();
  plan.AddClusters(-5);
  plan.AddClusters(300);
  plan.Run();
  const ByteSpan off = plan.Bytes(0);
  EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](uint8_t b) { return b == 0; }));
  ExpectImageBytes(plan, 1, 300, 1);
}

TEST_F(ReadPlanTest, ReadsTheSystemHoldsInMemoryAreTakenOneByOneWithoutTheClustersBetween) {
  // Through the system's own read (no test primitive): the image was just
  // written, so the system holds it; the reads come from memory, each on
  // its own, and none of the three clusters between them is read. Once the
  // system has let the image go, the reads are one request again.
  SetReadPrimitive(nullptr);
  auto plan = [&] {
    ReadPlan p(vcb);
    p.AddClusters(14);
    p.AddClusters(10);
    p.AddClusters(12);
    p.Run();
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(p.Outcome(i).ok()) << i;
      EXPECT_EQ(p.Outcome(i).offset, (i == 0 ? 14 : i == 1 ? 10 : 12) * int64_t{kClusterBytes});
    }
    ExpectImageBytes(p, 0, 14, 1);
    ExpectImageBytes(p, 1, 10, 1);
    ExpectImageBytes(p, 2, 12, 1);
    return p.Requests();
  };
  ::fsync(fd);
  const size_t cached = plan();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const size_t evicted = plan();
  if (cached != 0) GTEST_SKIP() << "this file system does not tell what it holds in memory (RWF_NOWAIT)";
  EXPECT_EQ(evicted, 1u) << "the system kept the image, or the plan read from memory what it did not hold";
}

}  // namespace
