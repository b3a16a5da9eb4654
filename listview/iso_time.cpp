/*
 * Converts between FILETIME and fixed-width ISO text, where each field has a set position. Both
 * directions share the rule that zero means no time, so zero is neither written nor accepted. The
 * calendar conversion handles whole seconds, and the part below a second is carried separately in
 * ticks.
 */
#include "listview/iso_time.h"

#include <cstdio>

namespace {

// `count` digits at `at` as a number; false when any is not a digit.
bool Digits(std::string_view text, size_t at, size_t count, unsigned* value) {
  if (text.size() < at + count) return false;
  unsigned v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::optional<std::string> IsoTimeText(FILETIME time, bool utc) {
  SYSTEMTIME st;
  if ((time.dwHighDateTime == 0 && time.dwLowDateTime == 0) || !FileTimeToSystemTime(time, st)) return std::nullopt;
  // SYSTEMTIME holds nothing finer than milliseconds, so the fraction is taken from the ticks
  // themselves.
  const unsigned fraction = static_cast<unsigned>(FileTimeToU64(time) % kFileTimeTicksPerSecond);
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                        st.wMinute, st.wSecond);
  // The padding to seven digits keeps the place value: 5 ticks become ".0000005". A local time
  // drops its fraction.
  if (utc && fraction != 0) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%07u", fraction);
  std::string out(text, static_cast<size_t>(n));
  if (utc) out += 'Z';
  return out;
}

std::optional<FILETIME> ParseIsoTime(std::string_view text, bool utc) {
  if (utc) {
    if (text.empty() || text.back() != 'Z') return std::nullopt;
    text.remove_suffix(1);
  }
  unsigned year, month, day, hour, minute, second, fraction = 0;
  // With the 'Z' already removed, 19 characters are the date and time, and 27 add a point and
  // seven digits. Settling the length first keeps the fixed positions read below inside the text.
  if (text.size() != 19 && text.size() != 27) return std::nullopt;
  if (!Digits(text, 0, 4, &year) || text[4] != '-' || !Digits(text, 5, 2, &month) || text[7] != '-' ||
      !Digits(text, 8, 2, &day) || text[10] != 'T' || !Digits(text, 11, 2, &hour) || text[13] != ':' ||
      !Digits(text, 14, 2, &minute) || text[16] != ':' || !Digits(text, 17, 2, &second))
    return std::nullopt;
  // The fraction must have all seven digits, so its value is a count of ticks and needs no
  // scaling.
  if (text.size() == 27 && (text[19] != '.' || !Digits(text, 20, 7, &fraction))) return std::nullopt;
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(year);
  st.wMonth = static_cast<uint16_t>(month);
  st.wDay = static_cast<uint16_t>(day);
  st.wHour = static_cast<uint16_t>(hour);
  st.wMinute = static_cast<uint16_t>(minute);
  st.wSecond = static_cast<uint16_t>(second);
  FILETIME ft;
  if (!SystemTimeToFileTime(st, ft)) return std::nullopt;  // checks the calendar (no Feb 30)
  const uint64_t ticks = FileTimeToU64(ft) + fraction;
  // The first instant of 1601 comes out as 0 ticks, which stands for no time, so its text is
  // refused.
  if (ticks == 0) return std::nullopt;
  return U64ToFileTime(ticks);
}
