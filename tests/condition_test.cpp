// Condition rating: the NTFS rules over records built here, the FAT rules over
// a FAT image and volume bitmap set up by hand, and the condition texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "sample_support.h"  // RunCommand
#include "ntfs/bit_vector.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/condition.h"
#include "ui/scripted_ui.h"
#include "fat/fat_table.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace {

// A volume bitmap of `bits` bits with the given bits set.
BitVector MakeBitmap(uint32_t bits, std::initializer_list<uint32_t> set) {
  // The loop below only ORs bits in, so the clear bits depend on the buffer starting out as zeros.
  PageBuffer bytes(BitVector::BytesFor(bits));
  // Bits are numbered from the lowest bit of the first byte: bit 10 is mask 0x04 in byte 1. The
  // index is not checked, so it must stay below `bits`.
  for (uint32_t i : set) bytes.get()[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return BitVector(bits, std::move(bytes));
}

// A volume session set up by hand.
class VolumeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // These sizes must agree with the builders below: NonResidentData computes its sizes with
    // 512-byte clusters and MakeRecord makes 1024-byte records. The bitmap is left unset, which
    // the tests without a bitmap rely on.
    Vcb->BytesPerCluster = 512;
    Vcb->BytesPerFileRecordSegment = 1024;
    Vcb->IsRawVolume = false;
  }

  // The session has to be declared first, because members are initialised in order and the two
  // below are taken from it.
  VolumeSession session;
  VCB* Vcb = session.Vcb.get();
  // Being a reference, an assignment to it in a test replaces the bitmap inside the session that
  // the rating functions receive.
  BitVector& VolumeBitmap = session.VolumeBitmap;
};

TEST(ConditionText, TheStringTableTexts) {
  EXPECT_EQ(ConditionText(Condition::Damaged), "Damaged");
  EXPECT_EQ(ConditionText(Condition::Hopeless), "Hopeless");
  EXPECT_EQ(ConditionText(Condition::Poor), "Poor");
  EXPECT_EQ(ConditionText(Condition::Good), "Good");
  EXPECT_EQ(ConditionText(Condition::Excellent), "Excellent");
  EXPECT_EQ(ConditionText(Condition::Directory), "Directory");
}

// ---- NTFS ----

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  // On-disk fields are little-endian, so the low byte goes first. The index is unchecked here and
  // in the two wider versions; the caller must have sized the vector.
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A run: `length` clusters at `lcn`, or a sparse run when lcn is -1.
struct TestRun {
  int64_t lcn;
  int64_t length;
};

// Mapping pairs for `runs`, with the smallest byte counts that hold each value.
std::vector<uint8_t> EncodeRuns(const std::vector<TestRun>& runs) {
  std::vector<uint8_t> out;
  // Cluster numbers are stored as differences from the last run that had one. Sparse runs leave
  // this value alone, so the run after a sparse one is still measured from the earlier position.
  int64_t previous = 0;
  for (const TestRun& r : runs) {
    std::vector<uint8_t> len, off;
    // The empty() test makes a length of zero still produce one byte.
    for (uint64_t v = static_cast<uint64_t>(r.length); v || len.empty(); v >>= 8) len.push_back(v & 0xFF);
    // Run lengths are read as signed numbers, so a set top bit needs a zero byte after it: 128
    // becomes 80 00, while 100 (0x64) stays one byte.
    if (len.back() & 0x80) len.push_back(0);
    if (r.lcn >= 0) {
      int64_t delta = r.lcn - previous;
      previous = r.lcn;
      // Bytes are emitted until the remainder is just the sign extension of the last one. Going
      // from cluster 298 to 100 gives -198: the first byte is 0x3A and -1 remains, but 0x3A has
      // its top bit clear and would read as positive, so 0xFF follows.
      do {
        off.push_back(static_cast<uint8_t>(delta & 0xFF));
        delta >>= 8;  // arithmetic shift
      } while (!((delta == 0 && !(off.back() & 0x80)) || (delta == -1 && (off.back() & 0x80))));
    }
    // The low half of the header byte counts the length bytes, the high half the offset bytes. The
    // run {10, 4} becomes 11 04 0A; a sparse run of 16 becomes 01 10, with no offset bytes at all.
    out.push_back(static_cast<uint8_t>(len.size() | (off.size() << 4)));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), off.begin(), off.end());
  }
  // A zero header byte ends the list.
  out.push_back(0);
  return out;
}

// A 1024-byte record with the given attributes (each a whole attribute).
std::vector<uint8_t> MakeRecord(uint16_t flags, const std::vector<std::vector<uint8_t>>& attributes) {
  // The size is fixed and the copies below are not bounds-checked, so the attributes together with
  // the end marker must fit.
  std::vector<uint8_t> r(1024, 0);
  std::memcpy(r.data(), "FILE", 4);
  Put16(r, 0x04, 0x30);
  // The update sequence has three 16-bit entries: its own number and one for each of the record's
  // two 512-byte sectors. They occupy 0x30 to 0x35, and the attributes start at the next multiple
  // of 8, 0x38.
  Put16(r, 0x06, 3);
  Put16(r, 0x14, 0x38);
  Put16(r, 0x16, flags);
  Put32(r, 0x1C, 1024);
  // RateWith uses this same start to find the data attribute, so the two must change together.
  size_t at = 0x38;
  for (const auto& a : attributes) {
    std::memcpy(r.data() + at, a.data(), a.size());
    at += a.size();
  }
  Put32(r, at, 0xFFFFFFFF);
  // The used size counts the 4-byte end marker and 4 bytes of padding, which keeps it a multiple
  // of 8.
  Put32(r, 0x18, static_cast<uint32_t>(at + 8));
  return r;
}

std::vector<uint8_t> ResidentAttribute(uint32_t type, const std::u16string& name, size_t valueLength) {
  const size_t nameOffset = 0x18;
  // The value follows the name, rounded up to 8 bytes: without a name it starts at 0x18, and with
  // the four characters of "$I30" at 0x20.
  const size_t valueOffset = (nameOffset + 2 * name.size() + 7) / 8 * 8;
  // Rounding the whole length keeps the next attribute aligned as well. An unnamed value of 0x52
  // bytes ends at 0x6A and gives a length of 0x70. Byte 0x08 stays zero, which marks the attribute
  // as resident.
  const size_t length = (valueOffset + valueLength + 7) / 8 * 8;
  std::vector<uint8_t> a(length, 0);
  Put32(a, 0x00, type);
  Put32(a, 0x04, static_cast<uint32_t>(length));
  // The name length counts UTF-16 units, not bytes.
  a[0x09] = static_cast<uint8_t>(name.size());
  Put16(a, 0x0A, static_cast<uint16_t>(nameOffset));
  Put32(a, 0x10, static_cast<uint32_t>(valueLength));
  Put16(a, 0x14, static_cast<uint16_t>(valueOffset));
  for (size_t i = 0; i < name.size(); ++i) Put16(a, nameOffset + 2 * i, name[i]);
  return a;
}

// The runListOffset argument changes only the header field; the pairs are always copied to 0x40. A
// different value therefore produces an attribute whose header points away from its real run list.
std::vector<uint8_t> NonResidentData(const std::vector<TestRun>& runs, uint16_t runListOffset = 0x40) {
  const std::vector<uint8_t> pairs = EncodeRuns(runs);
  const size_t length = (0x40 + pairs.size() + 7) / 8 * 8;
  std::vector<uint8_t> a(length, 0);
  int64_t clusters = 0;
  // Sparse runs count too, since they occupy virtual clusters. The total must be at least 1,
  // because the last virtual cluster number is stored as the total minus one.
  for (const TestRun& r : runs) clusters += r.length;
  Put32(a, 0x00, 0x80);
  Put32(a, 0x04, static_cast<uint32_t>(length));
  a[0x08] = 1;
  Put16(a, 0x0A, 0x40);
  Put64(a, 0x18, static_cast<uint64_t>(clusters - 1));
  Put16(a, 0x20, runListOffset);
  Put64(a, 0x28, static_cast<uint64_t>(clusters) * 512);
  Put64(a, 0x30, static_cast<uint64_t>(clusters) * 512);
  Put64(a, 0x38, static_cast<uint64_t>(clusters) * 512);
  std::memcpy(a.data() + 0x40, pairs.data(), pairs.size());
  return a;
}

// Rates a record whose only attribute besides standard information and file
// name is `data` (none when empty) or `extra`.
struct Rated {
  NtfsRating rating;
  // Starts as the record's own flags and ends as whatever RateNtfsRecord left in it, so tests can
  // see the directory bit being added.
  uint16_t flags;
};
Rated RateWith(VolumeSession& session, uint16_t flags, std::vector<uint8_t> data, uint32_t sa = 0x20, uint32_t na = 0x20,
               std::vector<uint8_t> extra = {}) {
  std::vector<std::vector<uint8_t>> attributes = {ResidentAttribute(0x10, u"", 0x48),
                                                  ResidentAttribute(0x30, u"", 0x52)};
  // Data must stay the third attribute, because the span below is located by adding up the sizes
  // of the first two. With their lengths of 0x60 and 0x70 it begins at 0x108.
  if (!data.empty()) attributes.push_back(data);
  if (!extra.empty()) attributes.push_back(extra);
  const std::vector<uint8_t> record = MakeRecord(flags, attributes);
  // The span points into the finished record, not into `data`, so the record has to live until the
  // rating returns. It stays empty when there is no data attribute.
  ByteSpan dataSpan;
  if (!data.empty()) dataSpan = ByteSpan(record.data() + 0x38 + attributes[0].size() + attributes[1].size(), data.size());
  Rated r{{}, flags};
  r.rating = RateNtfsRecord(session, record, r.flags, dataSpan, sa, na);
  return r;
}

using NtfsRules = VolumeFixture;

TEST_F(NtfsRules, RecordKinds) {
  Vcb->TotalClusters = 300;
  VolumeBitmap = MakeBitmap(300, {102});
  ScriptedInterface ui;

  // The record's own directory flag is enough, even though neither attribute value carries 0x10.
  Rated r = RateWith(session, 0x0002, {});
  EXPECT_EQ(r.rating.condition, Condition::Directory);

  // Resident content lies inside the record itself, so no cluster can have been overwritten and
  // there is no first cluster to report.
  r = RateWith(session, 0x0000, ResidentAttribute(0x80, u"", 200));
  EXPECT_EQ(r.rating.condition, Condition::Excellent);
  EXPECT_EQ(r.rating.firstCluster, -1);

  r = RateWith(session, 0x0000, {});
  EXPECT_EQ(r.rating.condition, Condition::Hopeless);
  EXPECT_EQ(r.flags, 0);

  // The record flag is clear here, but 0x10 in both attribute values makes it a directory, and the
  // flag is then set for the caller.
  r = RateWith(session, 0x0000, {}, 0x10, 0x10);
  EXPECT_EQ(r.rating.condition, Condition::Directory);
  EXPECT_EQ(r.flags, kFileRecordIsDirectory);

  r = RateWith(session, 0x0001, {}, 0x10, 0x20);  // only one of the two says directory
  EXPECT_EQ(r.rating.condition, Condition::Hopeless);

  // An index root named "$I30" marks a directory by itself. The directory bit is added to the
  // existing flags, turning 0x0001 into 0x0003; the "$SII" index below has no such effect.
  r = RateWith(session, 0x0001, {}, 0x20, 0x20, ResidentAttribute(0x90, u"$I30", 0x30));
  EXPECT_EQ(r.rating.condition, Condition::Directory);
  EXPECT_EQ(r.flags, 0x0003);

  r = RateWith(session, 0x0000, {}, 0x20, 0x20, ResidentAttribute(0x90, u"$SII", 0x30));
  EXPECT_EQ(r.rating.condition, Condition::Hopeless);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(NtfsRules, RunsAgainstTheBitmap) {
  Vcb->TotalClusters = 300;
  // Bit 102 falls in the run {100, 4}, which covers 100 to 103, and bit 250 in {249, 100}, which
  // meets it long before leaving the bitmap at 300. The other runs within the volume touch only
  // free clusters.
  VolumeBitmap = MakeBitmap(300, {102, 250});
  const struct {
    const char* what;
    // Runs are rated in order. A later finding replaces an earlier one, so leaving the bitmap and
    // then meeting a used cluster ends as Poor, and the reverse order as Hopeless. A free run does
    // not clear a finding.
    std::vector<TestRun> runs;
    Condition condition;
    // Taken from the first run even when that run is the bad one; a sparse first run reports 0.
    int32_t firstCluster;
  } cases[] = {
      {"all free", {{10, 4}, {120, 4}}, Condition::Good, 10},
      {"free, in use, free", {{10, 4}, {100, 4}, {200, 4}}, Condition::Poor, 10},
      {"past the bitmap, then in use", {{10, 4}, {298, 4}, {100, 4}}, Condition::Poor, 10},
      {"in use, then past the bitmap", {{10, 4}, {100, 4}, {298, 4}}, Condition::Hopeless, 10},
      {"ends exactly at the bitmap's end", {{296, 4}}, Condition::Good, 296},
      {"starts at the bitmap's end", {{300, 1}}, Condition::Hopeless, 300},
      {"in use before the end decides for the run", {{249, 100}}, Condition::Poor, 249},
      {"sparse start", {{-1, 16}, {120, 4}}, Condition::Good, 0},
      {"sparse start, then in use", {{-1, 16}, {250, 1}}, Condition::Poor, 0},
      {"one long free run", {{0, 100}}, Condition::Good, 0},
      {"far beyond the volume", {{0x7FFFFFFF, 4}}, Condition::Hopeless, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rated r = RateWith(session, 0x0000, NonResidentData(c.runs));
    EXPECT_FALSE(r.rating.runListMissing);
    EXPECT_EQ(r.rating.condition, c.condition);
    EXPECT_EQ(r.rating.firstCluster, c.firstCluster);
  }
}

TEST_F(NtfsRules, WithoutABitmapEveryNonResidentFileIsGood) {
  Vcb->TotalClusters = 300;
  // Cluster 5000 is far beyond the 300 of the volume, but with no bitmap the runs are not checked
  // at all.
  Rated r = RateWith(session, 0x0000, NonResidentData({{10, 4}, {5000, 4}}));
  EXPECT_EQ(r.rating.condition, Condition::Good);
  EXPECT_EQ(r.rating.firstCluster, 10);
}

// The rating says so; the scan shows the box ("Find_Attr_DataArea failed?").
TEST_F(NtfsRules, RunListOutsideTheAttributeIsNotListed) {
  Vcb->TotalClusters = 300;
  VolumeBitmap = MakeBitmap(300, {});
  // The attribute is only 72 bytes long, so a run list offset of 0x200 points well past its end.
  Rated r = RateWith(session, 0x0000, NonResidentData({{10, 4}}, 0x200));
  EXPECT_TRUE(r.rating.runListMissing);
}

TEST_F(NtfsRules, OneRun) {
  VolumeBitmap = MakeBitmap(100, {50});
  const struct {
    int64_t lcn, length;
    // `in` is the rating reached by the earlier runs and `out` the rating after this one. With bit
    // 50 set in a bitmap of 100, {40, 20} meets it and turns Hopeless into Poor, {95, 10} runs off
    // the end at 100, and {51, 49} and {0, 50} stop right beside a limit.
    Condition in, out;
  } cases[] = {
      {10, 0, Condition::Good, Condition::Good},                       // nothing on disk
      {-5, 3, Condition::Poor, Condition::Poor},                       // ends below 0: not walked
      {-2, 5, Condition::Good, Condition::Hopeless},                   // starts below 0
      {40, 20, Condition::Hopeless, Condition::Poor},                  // a later run's finding replaces an earlier one
      {60, 10, Condition::Poor, Condition::Poor},                      // a free run changes nothing
      {95, 10, Condition::Poor, Condition::Hopeless},
      {INT64_MAX - 1, 10, Condition::Good, Condition::Hopeless},       // the end overflows
      {50, 1, Condition::Good, Condition::Poor},
      {51, 49, Condition::Good, Condition::Good},
      {0, 50, Condition::Good, Condition::Good},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RateNtfsRun(VolumeBitmap, c.lcn, c.length, c.in), c.out) << c.lcn << "+" << c.length;
  }
  VolumeBitmap.Release();
  // The same run was Poor while the bitmap existed; with it released, the incoming rating passes
  // through unchanged.
  EXPECT_EQ(RateNtfsRun(VolumeBitmap, 50, 1, Condition::Good), Condition::Good);
}

// ---- FAT ----

class FatRules : public VolumeFixture {
 protected:
  // A FAT16 volume of 100 clusters (2 .. 101), 512 bytes each, every FAT entry free.
  void SetUp() override {
    VolumeFixture::SetUp();
    Vcb->TotalClusters = 100;
    Vcb->AllocationSupport.NumberOfClusters = 100;
    Vcb->AllocationSupport.FatEntryBits = 16;
    // Cluster numbers start at 2, so 100 clusters need entries 0 to 101, at two bytes each.
    fat.assign(102 * 2, 0);
    session.fatImage.Use(fat);
  }
  void SetEntry(uint32_t cluster, uint16_t value) {
    fat[2 * cluster] = value & 0xFF;
    fat[2 * cluster + 1] = value >> 8;
    // The bytes are handed over again after the edit, so the tests need not depend on whether the
    // image keeps its own copy.
    session.fatImage.Use(fat);
  }
  std::vector<uint8_t> fat;
  // The leading :: is needed, because the member hides the free function of the same name and
  // takes no session.
  Condition RateFatFile(uint32_t firstCluster, uint32_t size) { return ::RateFatFile(session, firstCluster, size); }
};

TEST_F(FatRules, SizesAndFirstClusters) {
  VolumeBitmap = MakeBitmap(100, {});
  const struct {
    // Sizes are rounded up to whole clusters: 1536 bytes from cluster 99 need 99 to 101 and just
    // fit, while one byte more needs 102. An empty file is Poor whatever its first cluster. The
    // last row would wrap around in 32 bits if start and length were simply added.
    uint32_t firstCluster, size;
    Condition condition;
  } cases[] = {
      {0, 0, Condition::Poor},      {5, 0, Condition::Poor},      {0, 5000, Condition::Hopeless}, {10, 1500, Condition::Good},
      {1, 10, Condition::Hopeless}, {99, 1536, Condition::Good},  {99, 1537, Condition::Hopeless}, {101, 512, Condition::Good},
      {102, 1, Condition::Hopeless}, {0xFFFFFFFF, 0xFFFFFFFF, Condition::Hopeless},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RateFatFile(c.firstCluster, c.size), c.condition) << c.firstCluster << " " << c.size;
}

TEST_F(FatRules, EntriesOfTheAssumedClusters) {
  const struct {
    const char* what;
    // A deleted file is assumed to lie in consecutive clusters, so 1500 bytes from cluster 10
    // cover 10, 11 and 12. A free entry passes, a link, bad or reserved value does not, and an end
    // of chain leaves the decision to the bitmap.
    uint16_t entryOfThird;  // FAT entry of cluster 12 (the third from 10)
    std::initializer_list<uint32_t> bitsSet;
    Condition condition;
  } cases[] = {
      {"free", 0x0000, {}, Condition::Good},
      {"points to another cluster", 0x0032, {}, Condition::Poor},
      {"bad cluster", 0xFFF7, {}, Condition::Poor},
      {"reserved", 0xFFF0, {}, Condition::Poor},
      {"end of chain, bitmap clear", 0xFFFF, {}, Condition::Good},
      {"end of chain, cluster 12 in use (bit 10)", 0xFFFF, {10}, Condition::Poor},
      {"end of chain, only bit 12 set (cluster 14)", 0xFFFF, {12}, Condition::Good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeBitmap = MakeBitmap(100, c.bitsSet);
    SetEntry(12, c.entryOfThird);
    EXPECT_EQ(RateFatFile(10, 1500), c.condition);
    // This shows that the rating stops at the file's last cluster, whatever the entry behind it
    // holds.
    EXPECT_EQ(RateFatFile(10, 1024), Condition::Good);  // two clusters never reach cluster 12
  }
}

TEST_F(FatRules, WithoutBitmapOrFat) {
  SetEntry(12, 0xFFFF);
  EXPECT_EQ(RateFatFile(10, 1500), Condition::Poor);  // end of chain needs a bitmap to pass
  session.fatImage.Free();
  // With neither a FAT nor a bitmap there is nothing to show reuse, so only the range check
  // remains, as the next call confirms.
  EXPECT_EQ(RateFatFile(10, 1500), Condition::Good);
  EXPECT_EQ(RateFatFile(101, 1024), Condition::Hopeless);  // cluster 102 lies beyond the volume
}

TEST_F(FatRules, ABitmapShorterThanTheVolume) {
  VolumeBitmap = MakeBitmap(50, {});  // clusters 2 .. 51
  EXPECT_EQ(RateFatFile(51, 512), Condition::Good);
  // Cluster 52 belongs to the volume of 100 clusters but would be bit 50, one past the end of this
  // bitmap, and that alone makes the file Hopeless.
  EXPECT_EQ(RateFatFile(52, 512), Condition::Hopeless);
}

// ---- FAT rules over a volume made by mkfs.fat and mtools ----

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> RunShell(const std::string& command) {
  int status = 0;
  std::string out = RunCommand(command + " 2>/dev/null", &status);
  // Success depends on the exit status only. A command that prints nothing returns an empty
  // string, which still counts as a value in the ASSERT_TRUE checks.
  if (status != 0) return std::nullopt;
  return out;
}

class FatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunShell("command -v mkfs.fat && command -v mcopy && command -v istat"))
      GTEST_SKIP() << "mkfs.fat, mtools or The Sleuth Kit missing";
    // This has to be a writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/quorvel-condition-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    image_ = dir_ + "/floppy.img";
    ASSERT_TRUE(RunShell("mkfs.fat -C " + image_ + " 1440"));
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when no directory may have been made and
    // the path is still empty.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void Put(const std::string& name, size_t bytes) {
    const std::string local = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // mcopy reads it.
    std::ofstream(local) << std::string(bytes, 'x');
    ASSERT_TRUE(RunShell("mcopy -i " + image_ + " " + local + " ::" + name));
  }

  // The first cluster of a live file, as The Sleuth Kit sees it.
  uint32_t FirstCluster(const std::string& name) {
    const std::optional<std::string> listing = RunShell("fls " + image_);
    const std::optional<std::string> fsstat = RunShell("fsstat " + image_);
    // Zero serves as the failure value because real clusters start at 2; the test checks for at
    // least 2 before using the result.
    if (!listing || !fsstat) return 0;
    std::smatch m;
    // Deleted entries have an asterisk between the type and the number in this listing, so the
    // pattern matches live files only.
    if (!std::regex_search(*listing, m, std::regex("r/r (\\d+):\\s+" + name))) return 0;
    const std::optional<std::string> istat = RunShell("istat " + image_ + " " + m[1].str());
    std::smatch area, sector;
    if (!istat || !std::regex_search(*fsstat, area, std::regex("Cluster Area: (\\d+) -")) ||
        !std::regex_search(*istat, sector, std::regex("Sectors:\\s+(\\d+)")))
      return 0;
    // One 512-byte sector per cluster on a 1440 KiB floppy.
    return static_cast<uint32_t>(std::stoul(sector[1].str()) - std::stoul(area[1].str()) + 2);
  }

  // Loads the volume and its FAT, rates, and frees everything again.
  Condition Rate(uint32_t firstCluster, uint32_t size) {
    // The image is attached and loaded anew on each call, so changes made by the mtools commands
    // in between are seen.
    DriveTable drives;
    const char letter = drives.Attach(image_);
    EXPECT_NE(letter, 0);
    ScriptedInterface ui;
    std::unique_ptr<VolumeSession> slot;
    VolumeSession* session = LoadVolume(slot, drives.Source(letter));
    EXPECT_NE(session, nullptr);
    // The test expects only Good or Poor, so returning Damaged makes a failed load show up as a
    // mismatch as well.
    if (!session) return Condition::Damaged;
    // The FAT is loaded as a separate step. Without it the entries would not be consulted, as
    // WithoutBitmapOrFat shows.
    session->fatImage.Load();
    const Condition condition = RateFatFile(*session, firstCluster, size);
    // The rating is already stored by value here; the session pointer must not be used after this
    // call.
    FreeVolume(slot);
    return condition;
  }

  std::string dir_, image_;
};

TEST_F(FatVolume, DeletedFileGoodUntilItsClustersAreReused) {
  Put("A.TXT", 3000);  // six clusters
  Put("B.TXT", 1000);  // two clusters
  // The cluster numbers have to be read before the deletion, because FirstCluster finds only live
  // files.
  const uint32_t a = FirstCluster("A.TXT");
  const uint32_t b = FirstCluster("B.TXT");
  ASSERT_GE(a, 2u);
  ASSERT_GE(b, 2u);
  ASSERT_TRUE(RunShell("mdel -i " + image_ + " ::A.TXT"));

  EXPECT_EQ(Rate(a, 3000), Condition::Good);
  // A live file's clusters: the first points on, the last ends the chain and
  // is marked in use in the volume bitmap (its bit is cluster - 2).
  EXPECT_EQ(Rate(b, 1000), Condition::Poor);
  EXPECT_EQ(Rate(b + 1, 512), Condition::Poor);

  Put("C.TXT", 1024);  // takes the first free clusters: A's
  EXPECT_EQ(FirstCluster("C.TXT"), a);
  // C needs two clusters, a and a + 1, so a rating of all six now meets clusters in use.
  EXPECT_EQ(Rate(a, 3000), Condition::Poor);
  // 2048 bytes are four clusters, a + 2 to a + 5, which ends exactly where A ended.
  EXPECT_EQ(Rate(a + 2, 2048), Condition::Good);  // the rest of A is still free
}

}  // namespace
