// FILETIME conversions: FAT dates and times, broken-down fields, and local time
// in a zone with summer time, checked against the C library's own calendar.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/filetime.h"

namespace {

// The FILETIME of a UTC calendar time, by the C library's timegm.
uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  // Years count from 1900 and months from 0 in struct tm, and the zeroed fields leave the summer
  // time flag off.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  int64_t seconds = static_cast<int64_t>(timegm(&t));
  // 11644473600 is the number of seconds from 1601 to 1970. It is added while the value is still
  // signed, so dates before 1970 become positive before the cast, and the product is in units of
  // 100 ns.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

// Packs year, month and day into 7, 4 and 5 bits without checking them, which lets the tests build
// impossible dates. 29 February 2000 becomes 20 << 9 | 2 << 5 | 29 = 0x285D.
uint16_t DosDate(int year, int month, int day) { return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day); }
// Seconds are stored halved, so an odd second is lost: 12:30:10 and 12:30:11 both give 0x63C5.
uint16_t DosTime(int hour, int minute, int second) { return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2)); }

TEST(DosDateTime, ValidFieldsConvertWithoutAZone) {
  // 1980 and 2107 are the ends of the 7-bit year. Every second is even, since an odd one would not
  // survive the way through the packed time.
  const struct {
    int y, mo, d, h, mi, s;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0},    {2107, 12, 31, 23, 59, 58}, {2000, 2, 29, 12, 30, 10},
      {1984, 2, 29, 0, 0, 2},   {2026, 12, 15, 6, 20, 30},  {2038, 1, 19, 3, 14, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d));
    FILETIME ft;
    ASSERT_TRUE(DosDateTimeToFileTime(DosDate(c.y, c.mo, c.d), DosTime(c.h, c.mi, c.s), ft));
    EXPECT_EQ(FileTimeToU64(ft), FileTimeOf(c.y, c.mo, c.d, c.h, c.mi, c.s));
    uint16_t date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(ft, date, time));
    EXPECT_EQ(date, DosDate(c.y, c.mo, c.d));
    EXPECT_EQ(time, DosTime(c.h, c.mi, c.s));
  }
}

TEST(DosDateTime, ImpossibleFieldsAreRefused) {
  const struct {
    // The fields have room for more than a calendar allows: 5 bits hold hours up to 31, 6 bits
    // hold minutes up to 63, and a seconds field of 30 would mean 60 seconds.
    uint16_t date, time;
    const char* why;
  } cases[] = {
      {0x0000, 0x0000, "all zero: day 0, month 0"},
      {DosDate(2001, 1, 0), 0, "day 0"},
      {static_cast<uint16_t>((21 << 9) | (13 << 5) | 1), 0, "month 13"},
      {static_cast<uint16_t>((21 << 9) | (0 << 5) | 1), 0, "month 0"},
      {DosDate(1981, 2, 29), 0, "29 February of a common year"},
      {DosDate(2100, 2, 29), 0, "2100 is not a leap year"},
      {DosDate(2001, 4, 31), 0, "31 April"},
      {DosDate(2001, 1, 1), static_cast<uint16_t>(24 << 11), "hour 24"},
      {DosDate(2001, 1, 1), static_cast<uint16_t>(60 << 5), "minute 60"},
      {DosDate(2001, 1, 1), static_cast<uint16_t>(30), "seconds field 30 (60 seconds)"},
      {0xFFFF, 0xFFFF, "every bit set"},
  };
  for (const auto& c : cases) {
    // A recognisable value with low half 0x1234 and high half 0x5678. The check below finds it
    // unchanged, so a refused conversion must not write to its output.
    FILETIME ft{0x1234, 0x5678};
    EXPECT_FALSE(DosDateTimeToFileTime(c.date, c.time, ft)) << c.why;
    EXPECT_EQ(FileTimeToU64(ft), 0x567800001234ULL) << c.why;
  }
}

TEST(SystemTime, FieldsOfTheWholeRange) {
  const struct {
    uint64_t ft;
    // The initialisers follow the member order of SYSTEMTIME, in which the day of the week, with
    // Sunday as 0, stands between month and day.
    SYSTEMTIME st;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},  // a Monday
      {FileTimeOf(1970, 1, 1, 0, 0, 0), {1970, 1, 4, 1, 0, 0, 0, 0}},
      {FileTimeOf(2000, 2, 29, 23, 59, 59) + 9990000, {2000, 2, 2, 29, 23, 59, 59, 999}},
      {0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ft);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(U64ToFileTime(c.ft), st));
    EXPECT_EQ(st.wYear, c.st.wYear);
    EXPECT_EQ(st.wMonth, c.st.wMonth);
    EXPECT_EQ(st.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(st.wDay, c.st.wDay);
    EXPECT_EQ(st.wHour, c.st.wHour);
    EXPECT_EQ(st.wMinute, c.st.wMinute);
    EXPECT_EQ(st.wSecond, c.st.wSecond);
    EXPECT_EQ(st.wMilliseconds, c.st.wMilliseconds);
    // The year 30828 can be read from a FILETIME but is refused on the way back, as the last
    // refused entry below shows, so that case skips the round trip.
    if (c.st.wYear < 30828) {
      FILETIME back;
      ASSERT_TRUE(SystemTimeToFileTime(st, back));
      // SYSTEMTIME stops at milliseconds, which are 10000 units each, so the expected value is
      // rounded down to a whole millisecond.
      EXPECT_EQ(FileTimeToU64(back), c.ft / 10000 * 10000);
    }
  }
  SYSTEMTIME st;
  // One unit above the largest value converted in the table: the top bit must be clear.
  EXPECT_FALSE(FileTimeToSystemTime(U64ToFileTime(0x8000000000000000ULL), st));
  EXPECT_FALSE(FileTimeToSystemTime(U64ToFileTime(UINT64_MAX), st));
  // The day of the week is 0 throughout, so each entry is meant to fail by another field. The
  // first is the day before the FILETIME range begins.
  const SYSTEMTIME refused[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0},  {2001, 1, 0, 1, 0, 60, 0, 0}, {2001, 1, 0, 1, 0, 0, 60, 0},
      {2001, 1, 0, 1, 0, 0, 0, 1000}, {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& r : refused) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(r, ft)) << r.wYear << "-" << r.wMonth << "-" << r.wDay;
  }
}

// Runs the body with the machine's zone set to Central European time.
class CentralEuropeanTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadZone = tz != nullptr;
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (tz) savedZone = tz;
    // A rule written out in full needs no zone database: one hour ahead of UTC, with summer time
    // from the last Sunday in March to the last Sunday in October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    // The zone belongs to the whole process, so it is put back for later tests. A variable that
    // was not set before is removed, which differs from setting it to an empty string.
    if (hadZone) setenv("TZ", savedZone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool hadZone = false;
  std::string savedZone;
};

TEST_F(CentralEuropeanTime, LocalTimeFollowsTheOffsetOfTheMoment) {
  const struct {
    // Clocks jump from 02:00 to 03:00 local time at 01:00 UTC on 29 March 2020, so one second of
    // UTC moves the local result by an hour and a second. The last case carries a fraction of a
    // second that must pass through unchanged.
    uint64_t utc;
    uint64_t local;
  } cases[] = {
      {FileTimeOf(2020, 1, 15, 12, 0, 0), FileTimeOf(2020, 1, 15, 13, 0, 0)},  // winter: +1
      {FileTimeOf(2020, 7, 1, 12, 0, 0), FileTimeOf(2020, 7, 1, 14, 0, 0)},    // summer: +2
      {FileTimeOf(2020, 3, 29, 0, 59, 59), FileTimeOf(2020, 3, 29, 1, 59, 59)}, // just before the change
      {FileTimeOf(2020, 3, 29, 1, 0, 0), FileTimeOf(2020, 3, 29, 3, 0, 0)},     // just after
      {FileTimeOf(2020, 7, 1, 12, 0, 0) + 1234567, FileTimeOf(2020, 7, 1, 14, 0, 0) + 1234567},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    FILETIME local, utc;
    ASSERT_TRUE(FileTimeToLocalFileTime(U64ToFileTime(c.utc), local));
    EXPECT_EQ(FileTimeToU64(local), c.local);
    // The way back has one answer here because no case falls in the October hour that occurs
    // twice.
    ASSERT_TRUE(LocalFileTimeToFileTime(local, utc));
    EXPECT_EQ(FileTimeToU64(utc), c.utc);
  }
}

TEST_F(CentralEuropeanTime, EndsOfTheRangeFailInsteadOfWrapping) {
  // Both halves hold 7 so that the check after the two failures can tell that neither wrote to the
  // output.
  FILETIME out{7, 7};
  EXPECT_FALSE(FileTimeToLocalFileTime(U64ToFileTime(UINT64_MAX), out));
  EXPECT_FALSE(LocalFileTimeToFileTime(U64ToFileTime(0), out));  // 1601 local is 1600 UTC
  EXPECT_EQ(FileTimeToU64(out), (uint64_t{7} << 32) | 7);
  ASSERT_TRUE(FileTimeToLocalFileTime(U64ToFileTime(0), out));
  // The start of 1601 lies in winter, so the local value is one hour, 3600 seconds of 10000000
  // units.
  EXPECT_EQ(FileTimeToU64(out), 3600ULL * 10000000ULL);
}

TEST(UnixSeconds, RoundTripAndLimits) {
  // -11644473600 is FILETIME 0, and one second less is refused below. The largest case gives about
  // 1.01e19 units, which fits in 64 bits only when they are unsigned.
  const int64_t cases[] = {0, 1, -1, 1700000000, -11644473600LL, 1000000000000LL};
  for (int64_t s : cases) {
    FILETIME ft;
    ASSERT_TRUE(UnixSecondsToFileTime(s, ft)) << s;
    EXPECT_EQ(FileTimeToUnixSeconds(ft), s);
  }
  FILETIME ft;
  EXPECT_FALSE(UnixSecondsToFileTime(-11644473601LL, ft));
  EXPECT_FALSE(UnixSecondsToFileTime(INT64_MAX, ft));
  EXPECT_FALSE(UnixSecondsToFileTime(INT64_MIN, ft));
  // One unit before 1970 is a small negative fraction of a second, which a plain signed division
  // would turn into 0.
  EXPECT_EQ(FileTimeToUnixSeconds(U64ToFileTime(kFileTimeUnixEpoch - 1)), -1);  // rounds down
}

}  // namespace
