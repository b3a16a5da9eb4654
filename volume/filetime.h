// Windows FILETIME values (100 ns since 1601), kept as the found-file list stores
// them, and the conversions the scans and the recovery need.
#pragma once

#include <cstdint>
#include <ctime>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME units

inline uint64_t FileTimeToU64(FILETIME ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(uint64_t v) {
  return FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// UTC FILETIME to local FILETIME with the machine's time zone (localtime_r).
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
// Local FILETIME back to UTC.
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);
// A FAT directory entry's date and time (local) to a local FILETIME; false for an
// impossible date.
bool DosDateTimeToFileTime(uint16_t fatDate, uint16_t fatTime, FILETIME& local);

struct SYSTEMTIME {
  uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
