// The volume reader on a failing device: a read hook at the one reader fails
// every request that touches chosen sector ranges with EIO (as a disk does),
// and the reader must bring in every other byte, name every unreadable
// sector, read no sector alone twice, and pass over a long dead run in few
// reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "scan/cluster_reader.h"
#include "ui/message_id.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"
#include "volume/sector_retry.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kSector = 512;

// A device of computed bytes whose sectors in `bad` ([first, end)) fail.
struct FailingDevice {
  int64_t sectors = 0;
  std::vector<std::pair<int64_t, int64_t>> bad;
  int64_t reads = 0;
  int64_t failedReads = 0;
  std::map<int64_t, int> aloneReads;  // sector -> reads of it alone

  bool IsBad(int64_t s) const {
    for (const auto& [first, end] : bad)
      if (s >= first && s < end) return true;
    return false;
  }
  bool AnyBad(int64_t first, int64_t end) const {
    for (const auto& [a, b] : bad)
      if (a < end && first < b) return true;
    return false;
  }
};
FailingDevice device;

uint8_t ByteAt(uint64_t at) { return static_cast<uint8_t>((at * 131 + at / kSector) | 1); }  // never 0

long DeviceRead(int, void* buffer, size_t length, int64_t offset) {
  ++device.reads;
  const int64_t end = std::min<int64_t>(offset + static_cast<int64_t>(length), device.sectors * kSector);
  if (offset >= end) return 0;
  const int64_t first = offset / kSector, last = (end + kSector - 1) / kSector;
  if (length == kSector && offset % kSector == 0) ++device.aloneReads[first];
  if (device.AnyBad(first, last)) {
    ++device.failedReads;
    errno = EIO;
    return -1;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  for (int64_t i = offset; i < end; ++i) out[i - offset] = ByteAt(static_cast<uint64_t>(i));
  return static_cast<long>(end - offset);
}

class SectorRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = FailingDevice{};
    previous_ = SetReadPrimitive(&DeviceRead);
    vcb.hVolume = 100;
    vcb.BytesPerSector = kSector;
    vcb.BytesPerCluster = 8 * kSector;
  }
  void TearDown() override { SetReadPrimitive(previous_); }

  // Reads sectors [first, first + count) and checks the buffer against the
  // outcome: read bytes are the device's, failed ones zeros. Returns the
  // sectors the outcome says were lost.
  std::vector<int64_t> Read(int64_t first, int64_t count) {
    std::vector<uint8_t> buffer(static_cast<size_t>(count) * kSector, 0xEE);
    const ReadOutcome outcome = ReadVolumeBytes(vcb, first * kSector, buffer.data(), buffer.size());
    std::vector<int64_t> lost;
    for (const ReadFailure& f : outcome.failures) {
      EXPECT_TRUE(f.Unreadable()) << "at " << f.at;
      for (int64_t s = 0; s < outcome.SectorCount(f); ++s) lost.push_back(outcome.FirstSector(f) + s);
    }
    for (size_t i = 0; i < buffer.size(); ++i) {
      const uint8_t expected = outcome.Holds(i, 1) ? ByteAt(first * kSector + i) : 0;
      if (buffer[i] != expected) {
        ADD_FAILURE() << "byte " << i << " of the request is " << int(buffer[i]) << ", not " << int(expected);
        break;
      }
    }
    return lost;
  }

  std::vector<int64_t> BadSectorsIn(int64_t first, int64_t end) const {
    std::vector<int64_t> bad;
    for (int64_t s = first; s < end; ++s)
      if (device.IsBad(s)) bad.push_back(s);
    return bad;
  }

  ReadPrimitive previous_ = nullptr;
  VCB vcb;
};

TEST_F(SectorRetryTest, OnlyTheUnreadableSectorsOfARequestAreLost) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> bad;
    int64_t first, count;
  };
  const Case cases[] = {
      {"one sector in the middle", {{1000, 1001}}, 0, 2048},
      {"the first sector", {{0, 1}}, 0, 2048},
      {"the last sector", {{2047, 2048}}, 0, 2048},
      {"two sectors far apart", {{10, 11}, {1500, 1501}}, 0, 2048},
      {"two sectors side by side", {{700, 702}}, 0, 2048},
      {"a cluster of eight", {{800, 808}}, 0, 2048},
      {"a run of 100 and one more", {{100, 200}, {300, 301}}, 0, 2048},
      {"every other sector", {{40, 41}, {42, 43}, {44, 45}, {46, 47}}, 32, 32},
      {"the whole request", {{0, 64}}, 0, 64},
      {"a request that starts inside a run", {{90, 110}}, 100, 100},
      {"a request not on sector boundaries", {{5, 6}}, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = FailingDevice{};
    device.sectors = 4096;
    device.bad = c.bad;
    vcb.pReadState = std::make_unique<VolumeReadState>();
    std::vector<int64_t> lost = Read(c.first, c.count);
    const std::vector<int64_t> bad = BadSectorsIn(c.first, c.first + c.count);
    // Every unreadable sector is named, and no readable one is lost (a run
    // whose middle sectors are passed over still loses no good sector here:
    // the runs are solid).
    EXPECT_EQ(lost, bad);
    for (const auto& [sector, reads] : device.aloneReads) {
      if (!device.IsBad(sector)) continue;
      EXPECT_LE(reads, 1) << "sector " << sector;
    }
  }
  // A request not on sector boundaries keeps the readable bytes of its edges.
  device = FailingDevice{};
  device.sectors = 64;
  device.bad = {{3, 4}};
  vcb.pReadState = std::make_unique<VolumeReadState>();
  std::vector<uint8_t> buffer(3000);
  const ReadOutcome outcome = ReadVolumeBytes(vcb, 700, buffer.data(), buffer.size());
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].at, 3u * kSector - 700);
  EXPECT_EQ(outcome.failures[0].length, kSector);
  EXPECT_EQ(buffer.front(), ByteAt(700));
  EXPECT_EQ(buffer.back(), ByteAt(3699));
}

TEST_F(SectorRetryTest, AHealthyReadIsOneRequest) {
  device.sectors = 4096;
  vcb.pReadState = std::make_unique<VolumeReadState>();
  EXPECT_TRUE(Read(0, 2048).empty());
  EXPECT_EQ(device.reads, 1);
}

TEST_F(SectorRetryTest, KnownUnreadableSectorsAreNeverReadAgain) {
  device.sectors = 4096;
  device.bad = {{1000, 1001}, {1500, 1508}};
  EXPECT_EQ(Read(0, 2048), BadSectorsIn(0, 2048));
  const int64_t failedBefore = device.failedReads;
  // The same sectors again, by other requests: told at once, not read.
  EXPECT_EQ(Read(999, 3), (std::vector<int64_t>{1000}));
  EXPECT_EQ(Read(1496, 16), BadSectorsIn(1496, 1512));
  EXPECT_EQ(device.failedReads, failedBefore);
  for (const auto& [sector, reads] : device.aloneReads) {
    if (!device.IsBad(sector)) continue;
      EXPECT_LE(reads, 1) << "sector " << sector;
  }
}

TEST_F(SectorRetryTest, ADeadRunOf100000SectorsCostsFewReads) {
  // A walk in 1 MiB requests over a disk with a dead region of 100,000
  // sectors: every request over it fails, and sector by sector it would be
  // 100,000 failing reads, each of which a real disk may take seconds over.
  constexpr int64_t kRequest = 2048;
  constexpr int64_t kBadFirst = 10'000, kBadEnd = 110'000;
  device.sectors = 160'000;
  device.bad = {{kBadFirst, kBadEnd}};
  std::vector<int64_t> lost;
  for (int64_t first = 0; first < device.sectors; first += kRequest) {
    std::vector<int64_t> part = Read(first, std::min(kRequest, device.sectors - first));
    lost.insert(lost.end(), part.begin(), part.end());
  }
  // Every dead sector is named; the good sectors lost lie in the step the
  // run was passed over by when it ended, at most one request's worth.
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.front(), kBadFirst);
  EXPECT_TRUE(std::is_sorted(lost.begin(), lost.end()));
  const std::vector<int64_t> bad = BadSectorsIn(0, device.sectors);
  EXPECT_TRUE(std::includes(lost.begin(), lost.end(), bad.begin(), bad.end()));
  EXPECT_LE(lost.back(), kBadEnd + kRequest);
  EXPECT_LT(device.failedReads, 200);
  EXPECT_LT(device.reads, 400);
  std::printf("dead run of %lld sectors: %lld reads, %lld failed, %zu sectors lost\n",
              static_cast<long long>(kBadEnd - kBadFirst), static_cast<long long>(device.reads),
              static_cast<long long>(device.failedReads), lost.size());
  const UnreadableSectors& known = vcb.pReadState->unreadable;
  EXPECT_LT(known.UnreadableCount(), 100);  // read alone and failed: the probes
  EXPECT_GT(known.SkippedCount(), 99'000);  // passed over
  EXPECT_LT(known.deadRun.start, 0);        // the run ended where the disk reads again
}

// The algorithm alone, over a reader that fails chosen sectors.
TEST(ReadAroundFailures, TrimsBackFromTheProbeToTheRunsEnd) {
  UnreadableSectors known;
  const std::vector<std::pair<int64_t, int64_t>> bad = {{100, 137}};
  std::map<int64_t, int> alone;
  const SectorReader read = [&](int64_t first, int64_t count) {
    if (count == 1) ++alone[first];
    for (const auto& [a, b] : bad)
      if (a < first + count && first < b) return SectorReadResult::Failed;
    return SectorReadResult::Read;
  };
  const RetryResult result = ReadAroundFailures(read, 0, 1000, known, false);
  int64_t lostSectors = 0;
  for (const SectorRun& run : result.lost) {
    EXPECT_GE(run.first, 100);
    EXPECT_LE(run.first + run.count, 137);
    lostSectors += run.count;
  }
  EXPECT_EQ(lostSectors, 37);
  EXPECT_EQ(result.endedAt, -1);
  for (const auto& [sector, reads] : alone) EXPECT_LE(reads, 1) << "sector " << sector;
  // The run's sectors read alone: the first two, the probes, the edge; the
  // others were passed over.
  EXPECT_LT(known.UnreadableCount(), 10);
  EXPECT_EQ(known.UnreadableCount() + known.SkippedCount(), 37);
}

TEST(ReadAroundFailures, StopsWhereTheDeviceEnds) {
  UnreadableSectors known;
  const SectorReader read = [](int64_t first, int64_t count) {
    if (first + count > 50) return first >= 50 ? SectorReadResult::Ended : SectorReadResult::Failed;
    return first <= 20 && 20 < first + count ? SectorReadResult::Failed : SectorReadResult::Read;
  };
  const RetryResult result = ReadAroundFailures(read, 0, 64, known, true);
  ASSERT_EQ(result.lost.size(), 1u);
  EXPECT_EQ(result.lost[0], (SectorRun{20, 1, false}));
  EXPECT_EQ(result.endedAt, 50);
}

}  // namespace

namespace {

// A source that becomes shorter while it is read: a real file cut with
// ftruncate between two reads.
TEST(SourceShrinks, TheFirstReadPastTheNewEndSaysHowManyBytesRemain) {
  char path[] = "/tmp/quorvel-shrink-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
  VCB vcb;
  vcb.hVolume = fd;
  vcb.BytesPerSector = kSector;
  std::vector<uint8_t> buffer(64 * 1024);
  EXPECT_TRUE(ReadVolumeBytes(vcb, 0, buffer.data(), buffer.size()).ok());  // the size is noted here

  ASSERT_EQ(::ftruncate(fd, 256 * 1024), 0);
  // Within the new end: read as before.
  EXPECT_TRUE(ReadVolumeBytes(vcb, 128 * 1024, buffer.data(), buffer.size()).ok());
  // Across it, and wholly past it: the source changed, said with what remains.
  for (const int64_t at : {int64_t{224 * 1024}, int64_t{512 * 1024}}) {
    SCOPED_TRACE(at);
    try {
      (void)ReadVolumeBytes(vcb, at, buffer.data(), buffer.size());
      ADD_FAILURE() << "no SourceShrankError";
    } catch (const SourceShrankError& e) {
      EXPECT_EQ(e.bytesLeft(), 256 * 1024);
      EXPECT_STREQ(e.what(), "the source became shorter while it was read: 262144 bytes remain");
    }
  }
  ::close(fd);
}

TEST(SourceShrinks, TheEndOfASourceThatKeepsItsSizeIsAShortRead) {
  char path[] = "/tmp/quorvel-shrink-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_EQ(::ftruncate(fd, 64 * 1024), 0);
  VCB vcb;
  vcb.hVolume = fd;
  vcb.BytesPerSector = kSector;
  std::vector<uint8_t> buffer(16 * 1024);
  EXPECT_TRUE(ReadVolumeBytes(vcb, 0, buffer.data(), buffer.size()).ok());
  const ReadOutcome outcome = ReadVolumeBytes(vcb, 56 * 1024, buffer.data(), buffer.size());
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].fault, ReadFault::ShortRead);
  EXPECT_EQ(outcome.failures[0].at, 8u * 1024);
  ::close(fd);
}

}  // namespace

namespace {

// The cluster walk's batches on the failing device: a batch with an
// unreadable sector hands out every other cluster from its one read, and the
// cluster holding the sector is reported with its own number.
TEST_F(SectorRetryTest, ABatchHandsOutEveryClusterButTheUnreadableOne) {
  device.sectors = 8192;
  device.bad = {{8 * 37 + 5, 8 * 37 + 6}};  // in cluster 37 (8 sectors a cluster, NTFS numbering)
  vcb.pReadState = std::make_unique<VolumeReadState>();
  ClusterBatchReader reader(vcb, 0, 1023, 256 * 8 * kSector);
  ScriptedInterface ui;
  std::vector<int64_t> unreadable;
  for (int64_t cluster = 0; cluster < 256; ++cluster) {
    try {
      const ByteSpan bytes = reader.Cluster(cluster);
      ASSERT_EQ(bytes.size(), 8u * kSector) << cluster;
      EXPECT_EQ(bytes[0], ByteAt(static_cast<uint64_t>(cluster) * 8 * kSector)) << cluster;
    } catch (const std::invalid_argument& e) {
      unreadable.push_back(cluster);
      EXPECT_STREQ(e.what(), "Read_Cluster:  Could not read cluster 37, error_invalid_parameter");
    }
  }
  EXPECT_EQ(unreadable, (std::vector<int64_t>{37}));
  // One read of the batch, then halves down to the sector and back up: some
  // 40 reads, where reading each cluster again would be 256.
  EXPECT_LT(device.reads, 64);
  // The advice once; no bad-cluster message for a single bad cluster.
  EXPECT_EQ(ui.Ids(), (std::vector<MessageId>{MSG_UNREADABLE_SECTORS}));
}

}  // namespace
