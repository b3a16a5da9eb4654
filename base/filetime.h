// Windows FILETIME values (100 ns since 1601), kept as the found-file list stores
// them, and the conversions the scans and the recovery need. Local time is the
// machine's time zone, with the offset that held at the moment converted.
#pragma once

#include <cstdint>
#include <ctime>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME units
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

inline uint64_t FileTimeToU64(FILETIME ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(uint64_t v) {
  return FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// UTC FILETIME to local FILETIME with the machine's time zone (localtime_r).
// False (nothing written) when the result would leave the FILETIME range.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
// Local FILETIME back to UTC; false when the result would leave the range.
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);
// The UTC ticks of a local FILETIME by the machine's zone; 0 for 0 or a
// time the conversion refuses.
uint64_t UtcTicksOfLocal(const FILETIME& local);
// A FAT directory entry's date and time (local) to a local FILETIME, no zone
// applied. False (nothing written) for an impossible date or time: day 0, month
// 0 or above 12, a day past the month's end, hour above 23, minute above 59,
// seconds field above 29.
bool DosDateTimeToFileTime(uint16_t fatDate, uint16_t fatTime, FILETIME& local);
// The reverse, for dates from 1980 to 2107; false outside that range.
bool FileTimeToDosDateTime(const FILETIME& local, uint16_t& fatDate, uint16_t& fatTime);

struct SYSTEMTIME {
  uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
// Broken-down fields of a FILETIME (no zone applied); false above 0x7FFFFFFFFFFFFFFF.
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
// The FILETIME of broken-down fields (wDayOfWeek ignored); false for a field out
// of range (years 1601 to 30827).
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);

// Seconds since 1970 (UTC) of a FILETIME, rounded down; and back (false before 1601
// or past the range).
int64_t FileTimeToUnixSeconds(const FILETIME& ft);
bool UnixSecondsToFileTime(int64_t seconds, FILETIME& ft);
