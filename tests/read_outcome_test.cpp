// The volume reader's outcomes over a device in memory whose chosen sectors
// fail (as a failing disk's do: the system delivers the bytes before the bad
// sector, then refuses the read that starts at it), and what Report shows for
// each kind of outcome at each site.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/message_id.h"
#include "ui/scripted_ui.h"
#include "volume/checks.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kNever = UINT64_MAX;

// The device every read of the tests goes to.
struct FakeDevice {
  std::vector<uint8_t> bytes;
  std::set<uint64_t> badSectors;
  bool wholeRequestFails = false;  // a bad sector fails the whole request, not only from it on
  size_t deliverAtMost = 0;        // each system read gives at most this many bytes (0: all)
  uint64_t failFrom = UINT64_MAX;  // a read that starts at or after this byte fails
  int interruptions = 0;           // the first reads fail with EINTR
  int calls = 0;
};
FakeDevice device;

long DeviceRead(int, void* buffer, size_t length, int64_t offset) {
  ++device.calls;
  if (device.interruptions > 0) {
    --device.interruptions;
    errno = EINTR;
    return -1;
  }
  const uint64_t start = static_cast<uint64_t>(offset);
  if (start >= device.failFrom) {
    errno = EIO;
    return -1;
  }
  if (start >= device.bytes.size()) return 0;
  size_t n = std::min<uint64_t>(length, device.bytes.size() - start);
  if (device.deliverAtMost) n = std::min(n, device.deliverAtMost);
  for (uint64_t s = start / kSector; s * kSector < start + n; ++s) {
    if (!device.badSectors.count(s)) continue;
    const uint64_t badStart = s * kSector;
    if (badStart <= start || device.wholeRequestFails) {
      errno = EIO;
      return -1;
    }
    n = static_cast<size_t>(badStart - start);  // the bytes before the bad sector come in
    break;
  }
  std::memcpy(buffer, device.bytes.data() + start, n);
  return static_cast<long>(n);
}

class ReadOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = FakeDevice{};
    device.bytes.resize(64 * kSector);
    for (size_t i = 0; i < device.bytes.size(); ++i) device.bytes[i] = static_cast<uint8_t>(i * 7 + i / kSector);
    previous_ = SetReadPrimitive(&DeviceRead);
    vcb.hVolume = 100;  // any descriptor: the fake device ignores it
    vcb.BytesPerSector = kSector;
    vcb.BytesPerCluster = 4 * kSector;  // NTFS numbering: cluster c starts at byte c * 2048
  }
  void TearDown() override { SetReadPrimitive(previous_); }

  ReadPrimitive previous_ = nullptr;
  VCB vcb;
};

TEST_F(ReadOutcomeTest, OutcomesOfReadsFromAFailingDevice) {
  struct Case {
    const char* name;
    std::set<uint64_t> bad;
    bool wholeRequestFails;
    size_t deliverAtMost;
    uint64_t failFrom;
    int64_t firstCluster;
    uint32_t clusters;
    // Expected: the one failed stretch (length 0: none), in bytes of the request.
    uint64_t failAt, failLength;
    ReadFault fault;
    int error;
    int64_t failFirstSector, failSectors;
  };
  const Case cases[] = {
      {"every sector readable", {}, false, 0, kNever, 2, 3, 0, 0, ReadFault::SystemError, 0, 0, 0},
      {"the system gives a few bytes at a time", {}, false, 700, kNever, 2, 3, 0, 0, ReadFault::SystemError, 0, 0, 0},
      // Only the sectors that fail when read alone are lost: the reader reads
      // around them, whatever the device gave back for the whole request.
      {"fails in the middle", {13}, false, 0, kNever, 2, 3, 5 * kSector, kSector, ReadFault::SystemError, EIO, 13, 1},
      {"EIO on one sector of a multi-cluster read", {17}, false, 0, kNever, 3, 4, 5 * kSector, kSector,
       ReadFault::SystemError, EIO, 17, 1},
      {"bad first sector", {8}, false, 0, kNever, 2, 2, 0, kSector, ReadFault::SystemError, EIO, 8, 1},
      {"a device that fails the whole request", {13}, true, 0, kNever, 2, 3, 5 * kSector, kSector,
       ReadFault::SystemError, EIO, 13, 1},
      // Bytes before the failure that end inside a sector are read again with
      // that sector; every read from byte 8 * 512 + 700 on fails, so sectors
      // 10 and 11 (read alone) are the unreadable ones.
      {"part of a sector, then the failure", {}, false, 700, 8 * kSector + 700, 2, 1, 2 * kSector, 2 * kSector,
       ReadFault::SystemError, EIO, 10, 2},
      {"short read at the end", {}, false, 0, kNever, 15, 2, 4 * kSector, 4 * kSector, ReadFault::ShortRead, 0, 64, 4},
      {"wholly past the end", {}, false, 0, kNever, 20, 1, 0, 4 * kSector, ReadFault::ShortRead, 0, 80, 4},
      {"no such position", {}, false, 0, kNever, -1, 1, 0, 4 * kSector, ReadFault::OffVolume, EINVAL, 0, 0},
      {"position past 64 bits", {}, false, 0, kNever, INT64_MAX / 1024, 1, 0, 4 * kSector, ReadFault::OffVolume, EINVAL, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.badSectors = c.bad;
    device.wholeRequestFails = c.wholeRequestFails;
    device.deliverAtMost = c.deliverAtMost;
    device.failFrom = c.failFrom;
    vcb.pReadState = std::make_unique<VolumeReadState>();  // nothing known of the cases before
    const size_t bytes = size_t{c.clusters} * vcb.BytesPerCluster;
    std::vector<uint8_t> buffer(bytes, 0xEE);
    ScriptedInterface ui;
    const ReadOutcome outcome = ReadClusters(vcb, c.firstCluster, buffer.data(), c.clusters);
    EXPECT_TRUE(ui.boxes.empty());  // the reader shows nothing
    EXPECT_EQ(outcome.wanted, bytes);
    EXPECT_EQ(outcome.firstCluster, c.firstCluster);
    if (c.failLength == 0) {
      EXPECT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.BytesRead(), bytes);
      EXPECT_EQ(outcome.Error(), 0);
    } else {
      ASSERT_EQ(outcome.failures.size(), 1u);
      const ReadFailure& f = outcome.failures.front();
      EXPECT_EQ(f.at, c.failAt);
      EXPECT_EQ(f.length, c.failLength);
      EXPECT_EQ(f.fault, c.fault);
      EXPECT_EQ(f.error, c.error);
      EXPECT_EQ(outcome.Error(), c.error);
      EXPECT_EQ(outcome.BytesRead(), c.failAt);
      EXPECT_EQ(outcome.FirstSector(f), c.failFirstSector);
      EXPECT_EQ(outcome.SectorCount(f), c.failSectors);
    }
    // Every byte outside the failed stretches is the device's; those inside are zeros.
    if (!outcome.Has(ReadFault::OffVolume) && c.failFrom == kNever) {
      const size_t start = static_cast<size_t>(c.firstCluster) * vcb.BytesPerCluster;
      for (size_t i = 0; i < bytes; ++i) {
        const bool failed = !outcome.Holds(i, 1);
        const uint8_t expected = failed ? 0 : (start + i < device.bytes.size() ? device.bytes[start + i] : 0);
        if (buffer[i] != expected) {
          ADD_FAILURE() << "byte " << i << " is " << int(buffer[i]) << ", not " << int(expected);
          break;
        }
      }
    }
  }
}

TEST_F(ReadOutcomeTest, HoldsTellsWhichClustersOfABatchCameIn) {
  device.badSectors = {22};  // cluster 5, the fourth of the batch 2..7
  std::vector<uint8_t> buffer(6 * vcb.BytesPerCluster);
  const ReadOutcome outcome = ReadClusters(vcb, 2, buffer.data(), 6);
  const uint64_t cluster = vcb.BytesPerCluster;
  const bool expected[] = {true, true, true, false, true, true};  // the clusters after the bad one are read too
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcome.Holds(i * cluster, cluster), expected[i]);
  }
  EXPECT_TRUE(outcome.Holds(3 * cluster, 2 * kSector));  // the sectors of cluster 5 before the bad one
  EXPECT_FALSE(outcome.Holds(3 * cluster, 2 * kSector + 1));
  EXPECT_TRUE(outcome.Holds(0, 0));
}

TEST_F(ReadOutcomeTest, InterruptedReadsAreRepeated) {
  device.interruptions = 2;
  std::vector<uint8_t> buffer(2 * kSector);
  const ReadOutcome outcome = ReadSectors(vcb, 3, buffer.data(), 2);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(device.calls, 3);
  EXPECT_EQ(std::memcmp(buffer.data(), device.bytes.data() + 3 * kSector, buffer.size()), 0);
}

TEST_F(ReadOutcomeTest, SectorsWithoutABufferOnlyCheckThePosition) {
  const ReadOutcome placed = ReadSectors(vcb, 5, nullptr, 4);
  EXPECT_TRUE(placed.ok());
  EXPECT_EQ(placed.wanted, 0u);
  EXPECT_EQ(device.calls, 0);
  const ReadOutcome off = ReadSectors(vcb, -1, nullptr, 4);
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.failures.front().fault, ReadFault::OffVolume);
  EXPECT_EQ(device.calls, 0);
}

// An outcome of one failed stretch (or none) over a request of `wanted` bytes.
ReadOutcome Outcome(uint64_t wanted, bool failed, uint64_t at, ReadFault fault, int error) {
  ReadOutcome o;
  o.wanted = wanted;
  o.bytesPerSector = kSector;
  o.firstCluster = 0x100000007LL;  // message 187 shows the low 32 bits
  if (failed) o.failures.push_back({at, wanted - at, fault, error});
  return o;
}

TEST(ReadReport, EachSiteShowsItsTextsForEachOutcome) {
  const std::string kBadCluster = "Could not read cluster 7, error_invalid_parameter/r/nPossible bad cluster";
  const std::string kSectorCheck = "bytesRead==Vcb->BytesPerSector*numberToRead";
  const std::string kClusterCheck = "bytesRead==Vcb->BytesPerCluster*numberToRead";
  enum SiteKind { Bytes, Sectors, Cluster, Attribute };
  struct Case {
    const char* name;
    SiteKind site;
    bool failed;
    ReadFault fault;
    int error;
    bool flagBefore;
    // Expected: the texts shown (a check is named by its condition), the
    // exception, the flag afterwards (Cluster only).
    std::vector<std::string> shown;
    bool throwsBadCluster;
    bool flagAfter;
  };
  const std::string kAdvice = "advice";  // the one advice to stop using the device and image it
  const Case cases[] = {
      {"bytes: every byte", Bytes, false, ReadFault::SystemError, 0, false, {}, false, false},
      {"bytes: refused", Bytes, true, ReadFault::SystemError, EBADF, false, {"Bad file descriptor"}, false, false},
      {"bytes: unreadable", Bytes, true, ReadFault::SystemError, EIO, false, {kAdvice}, false, false},
      {"bytes: skipped in a dead run", Bytes, true, ReadFault::Skipped, EIO, false, {kAdvice}, false, false},
      {"bytes: short", Bytes, true, ReadFault::ShortRead, 0, false, {}, false, false},
      {"bytes: off the volume", Bytes, true, ReadFault::OffVolume, EINVAL, false, {"Invalid argument"}, false, false},
      {"sectors: every byte", Sectors, false, ReadFault::SystemError, 0, false, {}, false, false},
      {"sectors: refused", Sectors, true, ReadFault::SystemError, EBADF, false, {"Bad file descriptor", kSectorCheck},
       false, false},
      // An unreadable sector is no short read: no internal check.
      {"sectors: unreadable", Sectors, true, ReadFault::SystemError, EIO, false, {kAdvice}, false, false},
      {"sectors: short", Sectors, true, ReadFault::ShortRead, 0, false, {kSectorCheck}, false, false},
      {"sectors: off the volume", Sectors, true, ReadFault::OffVolume, EINVAL, false,
       {"Invalid argument", kSectorCheck}, false, false},
      {"attribute: refused", Attribute, true, ReadFault::SystemError, EBADF, true,
       {"Bad file descriptor", kClusterCheck}, false, true},
      {"attribute: unreadable", Attribute, true, ReadFault::SystemError, EIO, true, {kAdvice}, false, true},
      {"attribute: short", Attribute, true, ReadFault::ShortRead, 0, false, {kClusterCheck}, false, false},
      {"cluster: every byte clears the flag", Cluster, false, ReadFault::SystemError, 0, true, {}, false, false},
      {"cluster: first bad cluster shows only the advice", Cluster, true, ReadFault::SystemError, EIO, false, {kAdvice},
       true, true},
      {"cluster: second bad cluster in a row", Cluster, true, ReadFault::SystemError, EIO, true, {kAdvice, kBadCluster},
       true, true},
      {"cluster: a skipped stretch is a bad cluster", Cluster, true, ReadFault::Skipped, EIO, true,
       {kAdvice, kBadCluster}, true, true},
      {"cluster: another error", Cluster, true, ReadFault::SystemError, EBADF, true, {"Bad file descriptor"}, false,
       false},
      {"cluster: short", Cluster, true, ReadFault::ShortRead, 0, true, {kClusterCheck}, false, false},
      {"cluster: off the volume", Cluster, true, ReadFault::OffVolume, EINVAL, true, {"Invalid argument"}, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VCB vcb;
    vcb.ReadClusterRepeatFlag = c.flagBefore;
    const ReadSite site = c.site == Bytes       ? ReadSite::Bytes(vcb)
                          : c.site == Sectors   ? ReadSite::Sectors(vcb)
                          : c.site == Attribute ? ReadSite::AttributeClusters(vcb)
                                                : ReadSite::Cluster(vcb);
    ScriptedInterface ui;
    ui.boxAnswers = {IDIGNORE, IDIGNORE};
    bool threw = false;
    try {
      Report(Outcome(8 * kSector, c.failed, 3 * kSector, c.fault, c.error), site);
    } catch (const std::invalid_argument& e) {
      threw = true;
      // The whole cluster number (message 187 shows its low 32 bits).
      EXPECT_STREQ(e.what(), "Read_Cluster:  Could not read cluster 4294967303, error_invalid_parameter");
    }
    EXPECT_EQ(threw, c.throwsBadCluster);
    ASSERT_EQ(ui.boxes.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      if (c.shown[i] == kAdvice) {
        EXPECT_EQ(ui.boxes[i].id, MSG_UNREADABLE_SECTORS);
        EXPECT_NE(ui.boxes[i].text.find("sudo ddrescue"), std::string::npos) << ui.boxes[i].text;
      } else if (c.shown[i] == kSectorCheck || c.shown[i] == kClusterCheck) {
        EXPECT_EQ(ui.boxes[i].caption, "Application Internal Error");
        EXPECT_NE(ui.boxes[i].text.find(": " + c.shown[i] + "\n"), std::string::npos) << ui.boxes[i].text;
      } else {
        EXPECT_EQ(ui.boxes[i].text, c.shown[i]);
      }
    }
    // Only the cluster site keeps the flag.
    EXPECT_EQ(vcb.ReadClusterRepeatFlag, c.site == Cluster ? c.flagAfter : c.flagBefore);
  }
}

TEST(ReadReport, AbortAtTheShortReadCheckThrowsAndKeepsTheFlag) {
  VCB vcb;
  vcb.ReadClusterRepeatFlag = true;
  ScriptedInterface ui;
  ui.boxAnswers = {IDABORT};
  EXPECT_THROW(Report(Outcome(4 * kSector, true, kSector, ReadFault::ShortRead, 0), ReadSite::Cluster(vcb)),
               AssertExitException);
  EXPECT_TRUE(vcb.ReadClusterRepeatFlag);  // the check left before the read counted as good
}

}  // namespace
