#include "base/filetime.h"

#include <limits>

namespace {

constexpr int64_t kTicksPerSecond = static_cast<int64_t>(kFileTimeTicksPerSecond);
constexpr int64_t kMaxSystemTimeTicks = std::numeric_limits<int64_t>::max();

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Ticks since 1970 of a FILETIME (may be negative for dates before 1970).
int64_t UnixTicks(const FILETIME& ft) {
  uint64_t v = FileTimeToU64(ft);
  return v >= kFileTimeUnixEpoch ? static_cast<int64_t>(v - kFileTimeUnixEpoch)
                                 : -static_cast<int64_t>(kFileTimeUnixEpoch - v);
}

// The FILETIME of `ticks` since 1970; false outside 1601 .. 2^64 - 1.
bool FromUnixTicks(int64_t ticks, FILETIME& ft) {
  if (ticks < 0) {
    uint64_t back = static_cast<uint64_t>(-(ticks + 1)) + 1;
    if (back > kFileTimeUnixEpoch) return false;
    ft = U64ToFileTime(kFileTimeUnixEpoch - back);
    return true;
  }
  uint64_t forward = static_cast<uint64_t>(ticks);
  if (forward > std::numeric_limits<uint64_t>::max() - kFileTimeUnixEpoch) return false;
  ft = U64ToFileTime(kFileTimeUnixEpoch + forward);
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The machine's offset from UTC, in seconds, at the UTC instant `seconds`.
// 0 when the C library cannot convert the instant.
int64_t UtcOffsetAt(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

bool ShiftBySeconds(const FILETIME& in, int64_t seconds, FILETIME& out) {
  // Zone offsets are below a day, so `seconds * kTicksPerSecond` is small; values
  // within the signed range go through UnixTicks, larger ones stay unsigned.
  uint64_t v = FileTimeToU64(in);
  if (v > static_cast<uint64_t>(kMaxSystemTimeTicks)) {
    // Above the signed range, shift in unsigned arithmetic.
    int64_t delta = seconds * kTicksPerSecond;
    if (delta < 0) {
      out = U64ToFileTime(v - static_cast<uint64_t>(-delta));
      return true;
    }
    if (static_cast<uint64_t>(delta) > std::numeric_limits<uint64_t>::max() - v) return false;
    out = U64ToFileTime(v + static_cast<uint64_t>(delta));
    return true;
  }
  return FromUnixTicks(UnixTicks(in) + seconds * kTicksPerSecond, out);
}

}  // namespace

int64_t FileTimeToUnixSeconds(const FILETIME& ft) {
  uint64_t v = FileTimeToU64(ft);
  if (v >= kFileTimeUnixEpoch) return static_cast<int64_t>((v - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond);
  return FloorDiv(UnixTicks(ft), kTicksPerSecond);
}

bool UnixSecondsToFileTime(int64_t seconds, FILETIME& ft) {
  // 2^64 ticks are about 1.8e12 seconds: anything beyond that cannot be held.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<uint64_t>::max() / kFileTimeTicksPerSecond);
  constexpr int64_t kBefore1601 = -static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeTicksPerSecond);
  if (seconds > kLimit || seconds < kBefore1601) return false;
  if (seconds >= 0) {
    uint64_t ticks = static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond;
    if (ticks > std::numeric_limits<uint64_t>::max() - kFileTimeUnixEpoch) return false;
    ft = U64ToFileTime(kFileTimeUnixEpoch + ticks);
    return true;
  }
  return FromUnixTicks(seconds * kTicksPerSecond, ft);
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
  return ShiftBySeconds(utc, UtcOffsetAt(FileTimeToUnixSeconds(utc)), local);
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc) {
  // The offset depends on the UTC instant we are looking for: take the offset at
  // the local value read as UTC, then correct it once with the offset at the
  // first guess (enough for every zone, whose offsets change by hours at most).
  int64_t localSeconds = FileTimeToUnixSeconds(local);
  int64_t offset = UtcOffsetAt(localSeconds);
  int64_t corrected = UtcOffsetAt(localSeconds - offset);
  return ShiftBySeconds(local, -corrected, utc);
}

bool DosDateTimeToFileTime(uint16_t fatDate, uint16_t fatTime, FILETIME& local) {
  unsigned day = fatDate & 0x1F;
  unsigned month = (fatDate >> 5) & 0x0F;
  int64_t year = 1980 + (fatDate >> 9);
  unsigned seconds2 = fatTime & 0x1F;
  unsigned minute = (fatTime >> 5) & 0x3F;
  unsigned hour = fatTime >> 11;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || seconds2 > 29) return false;
  int64_t secs = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + seconds2 * 2;
  return UnixSecondsToFileTime(secs, local);
}

bool FileTimeToDosDateTime(const FILETIME& local, uint16_t& fatDate, uint16_t& fatTime) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(local, st) || st.wYear < 1980 || st.wYear > 2107) return false;
  fatDate = static_cast<uint16_t>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  fatTime = static_cast<uint16_t>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return true;
}

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
  uint64_t v = FileTimeToU64(ft);
  if (v > static_cast<uint64_t>(kMaxSystemTimeTicks)) return false;
  uint64_t totalSeconds = v / kFileTimeTicksPerSecond;
  uint64_t days = totalSeconds / 86400;
  uint64_t secondOfDay = totalSeconds % 86400;
  // Day 0 is 1601-01-01, a Monday; DaysFromCivil(1601, 1, 1) is its offset from 1970.
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(days) + DaysFromCivil(1601, 1, 1), y, m, d);
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  st.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  st.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  st.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  st.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  st.wMilliseconds = static_cast<uint16_t>(v % kFileTimeTicksPerSecond / 10000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12) return false;
  if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth)) return false;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return false;
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
  uint64_t seconds = static_cast<uint64_t>(days) * 86400 + st.wHour * 3600u + st.wMinute * 60u + st.wSecond;
  uint64_t ticks = seconds * kFileTimeTicksPerSecond + st.wMilliseconds * 10000u;
  if (ticks > static_cast<uint64_t>(kMaxSystemTimeTicks)) return false;
  ft = U64ToFileTime(ticks);
  return true;
}

uint64_t UtcTicksOfLocal(const FILETIME& local) {
  FILETIME utc;
  if ((local.dwHighDateTime == 0 && local.dwLowDateTime == 0) || !LocalFileTimeToFileTime(local, utc)) return 0;
  return FileTimeToU64(utc);
}
