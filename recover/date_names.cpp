/*
 * Joins a formatted date, the camera text and a starting name's extension into one name, or
 * returns nothing when the time cannot be converted.
 */
#include "recover/date_names.h"

#include <cstdio>

std::string DateName(FILETIME taken, const std::string& camera, const std::string& startName) {
  SYSTEMTIME st;
  if (FileTimeToU64(taken) == 0 || !FileTimeToSystemTime(taken, st)) return {};
  char text[64];
  // The remainder keeps the year within four digits.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u.%02u.%02u", st.wYear % 10000u, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  std::string name = text;
  if (!camera.empty()) name += " " + camera;
  const size_t dot = startName.rfind('.');
  if (dot != std::string::npos) name += startName.substr(dot);
  return name;
}
