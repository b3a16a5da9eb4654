#include <gtest/gtest.h>

#include "ntfs/fixups.h"
#include "ntfs_test_support.h"

using namespace ntfs_test;

namespace {

// A 1024-byte record with the update-sequence array at 48, sequence number
// 0x1234, saved tails 0xAAAA and 0xBBBB, and the protected tails in place.
Bytes ProtectedRecord(uint32_t size = 1024) {
  Bytes r(size, 0x5C);
  std::memcpy(r.data(), "FILE", 4);
  const uint16_t count = static_cast<uint16_t>(size / 512 + 1);
  Put16(r, 4, 48);
  Put16(r, 6, count);
  Put16(r, 48, 0x1234);
  for (uint16_t i = 1; i < count; ++i) {
    Put16(r, 48 + 2 * i, 0xAA00 + i);
    Put16(r, 512 * i - 2, 0x1234);
  }
  return r;
}

}  // namespace

TEST(ApplyFixups, RestoresEveryStrideTail) {
  for (uint32_t size : {512u, 1024u, 4096u}) {
    Bytes r = ProtectedRecord(size);
    ASSERT_TRUE(ApplyFixups(r)) << size;
    EXPECT_EQ(std::memcmp(r.data(), "FILE", 4), 0);
    for (uint32_t i = 1; i <= size / 512; ++i) EXPECT_EQ(Get16(r, 512 * i - 2), 0xAA00 + i) << size << " stride " << i;
    EXPECT_EQ(r[509], 0x5C);
  }
}

TEST(ApplyFixups, MismatchMarksRecordBaad) {
  Bytes r = ProtectedRecord();
  Put16(r, 1022, 0x1235);  // the second stride was torn
  EXPECT_FALSE(ApplyFixups(r));
  EXPECT_EQ(std::memcmp(r.data(), "BAAD", 4), 0);
  EXPECT_EQ(Get16(r, 510), 0xAA01);  // the first stride was already restored
  EXPECT_EQ(Get16(r, 1022), 0x1235);

  Bytes first = ProtectedRecord();
  Put16(first, 510, 0);
  EXPECT_FALSE(ApplyFixups(first));
  EXPECT_EQ(std::memcmp(first.data(), "BAAD", 4), 0);
}

TEST(ApplyFixups, LeavesRecordAloneWhenArrayIsUnusable) {
  struct Case {
    const char* what;
    uint32_t size;
    uint16_t offset;
    uint16_t count;
  } cases[] = {
      {"smaller than one stride", 511, 48, 2},
      {"array offset 0", 1024, 0, 3},
      {"array offset 1", 1024, 1, 3},
      {"array reaches the end", 1024, 1018, 3},
      {"array far past the end", 1024, 0xFFFF, 3},
      {"count too small", 1024, 48, 2},
      {"count too large", 1024, 48, 4},
      {"count 0", 1024, 48, 0},
      {"count huge", 1024, 48, 0xFFFF},
  };
  for (const Case& c : cases) {
    Bytes r(c.size, 0);
    std::memcpy(r.data(), "FILE", 4);
    Put16(r, 4, c.offset);
    Put16(r, 6, c.count);
    Put16(r, c.size - 2, 0x9999);  // would not match any sequence number
    const Bytes before = r;
    EXPECT_TRUE(ApplyFixups(r)) << c.what;
    EXPECT_EQ(r, before) << c.what;
  }
}

TEST(ApplyFixups, ArrayEndingJustBeforeRecordEndIsUsed) {
  // 512-byte record, count 2: the array at 506 ends at 510, below 512.
  Bytes r(512, 0);
  std::memcpy(r.data(), "FILE", 4);
  Put16(r, 4, 506);
  Put16(r, 6, 2);
  Put16(r, 506, 0x0042);
  Put16(r, 508, 0x0042);  // the saved tail overlaps the tail itself
  Put16(r, 510, 0x0042);
  EXPECT_TRUE(ApplyFixups(r));
  EXPECT_EQ(Get16(r, 510), 0x0042);
}
