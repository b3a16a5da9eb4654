/*
 * Checks how NTFS run lists are decoded, counted and summed, from run bytes written by hand and
 * wrapped in a built attribute. A cursor and a run go into the decoder together and carry its
 * state between calls: the place in the list, and the cluster the next signed delta is added to.
 * The NextRun tests look at message boxes, which a scripted interface records and answers, while
 * the DecodeRun tests read the returned status and damage bits.
 */
#include <gtest/gtest.h>

#include "ntfs/runlist.h"
#include "ntfs_test_support.h"
#include "ui/scripted_ui.h"

using namespace ntfs_test;

namespace {

struct Decoded {
  std::vector<Run> runs;
  std::vector<std::string> boxes;
};

// Decodes every run of a data attribute with `runs` as its run list.
Decoded DecodeAll(const Bytes& runs, bool raw = false, int64_t firstVcn = 0, std::deque<int> answers = {}) {
  // The interface is not passed to NextRun, yet it gets the boxes, so it has to exist before the
  // first run is decoded.
  ScriptedInterface ui;
  ui.boxAnswers = std::move(answers);
  Bytes attr = NonResidentAttr(0x80, runs, firstVcn, 0);
  Decoded d;
  size_t cursor = kRunListStart;
  ::Run run;
  // Ends the loop after 99 runs, so a cursor that stopped moving would fail the test instead of
  // hanging it.
  int guard = 0;
  while (NextRun(attr, cursor, run, raw) && ++guard < 100) d.runs.push_back(run);
  for (const RecordedBox& b : ui.boxes) d.boxes.push_back(b.text);
  return d;
}

// Matches the whole condition, from the colon before it to the end of its line, so a longer
// condition that merely starts the same does not count.
bool Mentions(const std::vector<std::string>& boxes, const std::string& condition) {
  for (const std::string& b : boxes)
    if (b.find(": " + condition + "\n") != std::string::npos) return true;
  return false;
}

}  // namespace

// The low half of a header byte is the size of the length field, the high half that of the delta
// field. So 21 18 34 56 is 0x18 = 24 clusters at 0x5634, and 11 05 FF then adds -1 and lands on
// 0x5633. A header without a delta field is a sparse run: after a data run it is folded into
// compressedTail, at the start of the list it stands alone with length 0.
TEST(NextRun, DecodesLengthsAndSignedDeltas) {
  struct Case {
    const char* what;
    Bytes runs;
    std::vector<std::tuple<int64_t, int32_t, int32_t>> expected;  // lcn, length, compressedTail
  } cases[] = {
      {"one run", {0x21, 0x18, 0x34, 0x56}, {{0x5634, 24, 0}}},
      {"second run one cluster before", {0x21, 0x18, 0x34, 0x56, 0x11, 0x05, 0xFF}, {{0x5634, 24, 0}, {0x5633, 5, 0}}},
      {"3-byte length is unsigned", {0x13, 0xFF, 0xFF, 0xFF, 0x10}, {{0x10, 16777215, 0}}},
      {"3-byte delta 0xFFFFFF is -1", {0x11, 0x04, 0x64, 0x31, 0x02, 0xFF, 0xFF, 0xFF}, {{100, 4, 0}, {99, 2, 0}}},
      {"4-byte delta", {0x41, 0x01, 0x00, 0x00, 0x00, 0x01}, {{0x01000000, 1, 0}}},
      {"2-byte negative delta", {0x21, 0x01, 0x00, 0x10, 0x21, 0x01, 0x00, 0xF0}, {{0x1000, 1, 0}, {0, 1, 0}}},
      {"11 + 5 compression unit folds", {0x21, 0x0B, 0x00, 0x10, 0x01, 0x05}, {{0x1000, 11, 5}}},
      {"sparse run alone", {0x01, 0x10, 0x11, 0x02, 0x20}, {{0, 0, 16}, {0x20, 2, 0}}},
      {"folded tail of 2 bytes", {0x11, 0x03, 0x20, 0x02, 0x0D, 0x01}, {{0x20, 3, 0x010D}}},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeAll(c.runs);
    EXPECT_TRUE(d.boxes.empty()) << c.what;
    ASSERT_EQ(d.runs.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(d.runs[i].lcn, std::get<0>(c.expected[i])) << c.what << " run " << i;
      EXPECT_EQ(d.runs[i].length, std::get<1>(c.expected[i])) << c.what << " run " << i;
      EXPECT_EQ(d.runs[i].compressedTail, std::get<2>(c.expected[i])) << c.what << " run " << i;
    }
  }
}

// Both runs report 1234 although the first is 4 clusters long: a caller that needs the second
// position has to add the lengths itself.
TEST(NextRun, StartsAtFirstVcnAndLeavesVcnToCaller) {
  Decoded d = DecodeAll({0x11, 0x04, 0x10, 0x11, 0x04, 0x10}, false, 1234);
  ASSERT_EQ(d.runs.size(), 2u);
  EXPECT_EQ(d.runs[0].vcn, 1234);
  EXPECT_EQ(d.runs[1].vcn, 1234);
}

// With raw set, damage ends the list with no run and no box; without it, a check names the
// condition. A single length byte is signed, so 0xF0 is -16 and meets the same check as 0.
TEST(NextRun, MalformedRunsRaiseChecksUnlessRaw) {
  struct Case {
    const char* what;
    Bytes runs;
    const char* condition;
  } cases[] = {
      {"header 0x50 (no length field)", {0x50, 0x01, 0x02, 0x03, 0x04, 0x05}, "Length of Length in Run wrong"},
      {"length field of 5 bytes", {0x15, 1, 0, 0, 0, 0, 9}, "Length of Length in Run wrong"},
      {"delta field of 5 bytes", {0x51, 1, 1, 0, 0, 0, 0}, "Length of Logical cluster in Run wrong"},
      {"length 0", {0x11, 0x00, 0x10}, "Run length less than zero!"},
      {"negative length", {0x11, 0xF0, 0x10}, "Run length less than zero!"},
  };
  for (const Case& c : cases) {
    Decoded raw = DecodeAll(c.runs, true);
    EXPECT_TRUE(raw.runs.empty()) << c.what;
    EXPECT_TRUE(raw.boxes.empty()) << c.what;
    Decoded checked = DecodeAll(c.runs, false);
    EXPECT_TRUE(Mentions(checked.boxes, c.condition)) << c.what;
  }
}

// The decoder itself shows nothing: it says what is wrong, and strict
// decoding (a raw volume) stops there while tolerant decoding reads on.
TEST(DecodeRun, ReportsDamageWithoutAUserInterface) {
  // Strict decoding stops at the first malformed header or length; tolerant
  // decoding also reports what it meets reading on (a missing length field
  // reads as a length of 0).
  struct Case {
    const char* what;
    Bytes runs;
    // Damage is a set of bits, as one run can be wrong in several ways: header 0x50 has a bad
    // length size and a bad delta size, and tolerant decoding adds the length of 0 it then reads.
    unsigned strictDamage;
    unsigned tolerantDamage;
    RunStatus strict;    // the first run's status, strict
    RunStatus tolerant;  // and tolerant
  } cases[] = {
      {"sound run", {0x11, 0x04, 0x10}, 0, 0, RunStatus::Ok, RunStatus::Ok},
      {"no length field", {0x10, 0x05}, kRunLengthFieldSize, kRunLengthFieldSize | kRunLengthNotPositive,
       RunStatus::Damaged, RunStatus::Ok},
      {"no length field, delta field of 5 bytes", {0x50, 0x01, 0x02, 0x03, 0x04, 0x05},
       kRunLengthFieldSize | kRunDeltaFieldSize, kRunLengthFieldSize | kRunDeltaFieldSize | kRunLengthNotPositive,
       RunStatus::Damaged, RunStatus::Ok},
      {"length field of 5 bytes", {0x15, 1, 0, 0, 0, 0, 9}, kRunLengthFieldSize, kRunLengthFieldSize,
       RunStatus::Damaged, RunStatus::Ok},
      {"delta field of 5 bytes", {0x51, 1, 1, 0, 0, 0, 0}, kRunDeltaFieldSize, kRunDeltaFieldSize, RunStatus::Damaged,
       RunStatus::Ok},
      {"length 0", {0x11, 0x00, 0x10}, kRunLengthNotPositive, kRunLengthNotPositive, RunStatus::Damaged, RunStatus::Ok},
      {"negative length", {0x11, 0xF0, 0x10}, kRunLengthNotPositive, kRunLengthNotPositive, RunStatus::Damaged,
       RunStatus::Ok},
      {"long tail field", {0x11, 0x02, 0x10, 0x05, 1, 0, 0, 0, 0}, kRunTailFieldSize, kRunTailFieldSize, RunStatus::Ok,
       RunStatus::Ok},
      {"fields past the attribute", {0x44, 0x01}, 0, 0, RunStatus::End, RunStatus::End},
      {"end byte", {}, 0, 0, RunStatus::End, RunStatus::End},
  };
  // A header that promises more than is left gives End without damage bits, just like the end
  // byte. A bad tail header leaves even the strict status at Ok, because the data run before it is
  // sound.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes attr = NonResidentAttr(0x80, c.runs, 0, 0);
    // 0x44 needs four length and four delta bytes behind it, 9 in all, and only 2 are left. Moving
    // the offset makes these two bytes the whole run list.
    if (c.runs == Bytes{0x44, 0x01}) {  // the header at the attribute's last byte
      Put16(attr, ntfs::kAttrRunListOffset, attr.size() - 2);
      attr[attr.size() - 2] = 0x44;
      attr[attr.size() - 1] = 0x01;
    }
    for (bool strict : {true, false}) {
      // This start value makes the decoder begin at the run list offset stored in the attribute.
      // The run type below needs its leading :: because in a test body the plain name finds
      // gtest's own Test::Run.
      size_t cursor = kRunListStart;
      ::Run run;
      const RunStep step = DecodeRun(attr, cursor, run, strict);
      EXPECT_EQ(step.status, strict ? c.strict : c.tolerant) << (strict ? "strict" : "tolerant");
      EXPECT_EQ(step.damage, strict ? c.strictDamage : c.tolerantDamage) << (strict ? "strict" : "tolerant");
      EXPECT_LE(cursor, attr.size());
    }
  }
  // A zero delta after the first data run is damage the decoder reads on over.
  Bytes attr = NonResidentAttr(0x80, {0x11, 0x02, 0x10, 0x11, 0x02, 0x00}, 0, 0);
  // The same cursor and run must serve both calls: the second delta counts from the cluster the
  // first call left in the run, so 0x10 + 0 stays 0x10.
  size_t cursor = kRunListStart;
  ::Run run;
  ASSERT_EQ(DecodeRun(attr, cursor, run, true).status, RunStatus::Ok);
  const RunStep second = DecodeRun(attr, cursor, run, true);
  EXPECT_EQ(second.status, RunStatus::Ok);
  EXPECT_EQ(second.damage, kRunZeroDelta);
  EXPECT_EQ(run.lcn, 0x10);
}

TEST(NextRun, AbortAtCheckThrows) {
  ScriptedInterface ui;
  ui.boxAnswers = {IDABORT};
  Bytes attr = NonResidentAttr(0x80, {0x50, 1, 2, 3, 4, 5}, 0, 0);
  size_t cursor = kRunListStart;
  ::Run run;
  EXPECT_THROW(NextRun(attr, cursor, run, false), std::exception);
}

TEST(NextRun, ZeroDeltaAndLongTailAreChecked) {
  Decoded zero = DecodeAll({0x11, 0x02, 0x10, 0x11, 0x02, 0x00});
  EXPECT_TRUE(Mentions(zero.boxes, "deltaLCN!=0 || Run.lcn == 0"));
  ASSERT_EQ(zero.runs.size(), 2u);
  EXPECT_EQ(zero.runs[1].lcn, 0x10);

  Decoded firstZero = DecodeAll({0x11, 0x02, 0x00});  // lcn still 0: allowed
  EXPECT_TRUE(firstZero.boxes.empty());

  Decoded tail = DecodeAll({0x11, 0x02, 0x10, 0x05, 1, 0, 0, 0, 0});
  EXPECT_TRUE(Mentions(tail.boxes, "compressedlen <= 4"));
}

TEST(NextRun, RunCutOffByAttributeEndEndsTheList) {
  // The run list runs to the very end of the attribute: a header that
  // promises more bytes than the attribute has must not be read past.
  Bytes attr = NonResidentAttr(0x80, {}, 0, 0);
  // The tails below are 8 bytes each, so their last byte is also the last byte of the attribute.
  const size_t start = attr.size() - 8;
  Put16(attr, ntfs::kAttrRunListOffset, start);
  const Bytes tails[] = {
      {0x11, 0x02, 0x10, 0x44, 0x01, 0x02, 0x03, 0x04},  // a header that needs 8 bytes, 4 left
      {0x11, 0x02, 0x10, 0x21, 0x02, 0x10, 0x00, 0x03},  // a tail header of 3 bytes at the end
      {0x11, 0x02, 0x10, 0x11, 0x02, 0x10, 0x11, 0x02},  // a run whose delta is cut off
  };
  for (const Bytes& tail : tails) {
    std::memcpy(attr.data() + start, tail.data(), tail.size());
    for (bool raw : {true, false}) {
      ScriptedInterface ui;
      size_t cursor = kRunListStart;
      ::Run run;
      int n = 0;
      while (DecodeRun(attr, cursor, run, raw).status == RunStatus::Ok && n < 10) ++n;
      EXPECT_LE(cursor, attr.size());
      EXPECT_GE(n, 1);
    }
  }
  // A run-list offset past the attribute: nothing to decode.
  Put16(attr, ntfs::kAttrRunListOffset, 0xFFF0);
  size_t cursor = kRunListStart;
  ::Run run;
  EXPECT_EQ(DecodeRun(attr, cursor, run, false).status, RunStatus::End);
  EXPECT_EQ(DecodeRun({}, cursor, run, false).status, RunStatus::End);
}

// Merging needs both the second argument and a flagged attribute. The first run covers 0x10 to
// 0x13 and the second starts at 0x14, so they count as one; the third starts at 0x14 + 0x10 =
// 0x24, beyond the second's end, which makes 2.
TEST(CountRuns, CountsAndMergesContiguousRunsOfFlaggedAttributes) {
  const Bytes runs = {0x11, 0x04, 0x10,   // 4 at 0x10
                      0x11, 0x03, 0x04,   // 3 at 0x14: continues the first
                      0x11, 0x02, 0x10};  // 2 at 0x24
  Bytes plain = NonResidentAttr(0x80, runs, 0, 0);
  Bytes compressed = NonResidentAttr(0x80, runs, 0, 0, u"", 0x0001);
  EXPECT_EQ(CountRuns(plain, false, false), 3);
  EXPECT_EQ(CountRuns(plain, true, false), 3);  // no flags: nothing merged
  EXPECT_EQ(CountRuns(compressed, false, false), 3);
  EXPECT_EQ(CountRuns(compressed, true, false), 2);
  EXPECT_EQ(CountRuns(ResidentAttr(0x80, {1, 2, 3}), false, false), 0);
  EXPECT_EQ(CountRuns({}, false, false), 0);
}

TEST(SumRunBytes, AddsAllocatedAndOnDiskBytes) {
  VolumeFile volume(Bytes(4096, 0), 512, 1024, 0);
  Bytes attr = NonResidentAttr(0x80, {0x21, 0x0B, 0x00, 0x10, 0x01, 0x05, 0x01, 0x10, 0x11, 0x02, 0x30}, 0, 0);
  // Starting at 7 and 1 shows that the sums are added to what is there. The total takes in the
  // folded tail and the sparse run, 34 clusters or 17408 bytes; on disk only the 13 data clusters
  // count, 6656 bytes.
  int64_t total = 7, onDisk = 1;
  SumRunBytes(attr, 512, false, total, onDisk);
  EXPECT_EQ(total, 7 + (11 + 5 + 16 + 2) * 512);
  EXPECT_EQ(onDisk, 1 + (11 + 2) * 512);
}
