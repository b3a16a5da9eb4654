/*
 * Formats the sizes, dates, paths and damage positions of found files as text, keeping no state
 * between calls.
 */
#include "listview/list_text.h"

#include "resources/strings.h"
#include "ui/human_size.h"

namespace {

// size / unit rounded up, without overflowing near the top of the range.
uint64_t RoundedUp(uint64_t size, uint64_t unit) { return size / unit + (size % unit != 0 ? 1 : 0); }

}  // namespace

std::string SizeText(uint64_t size) {
  if (size == 0) return "0  ";
  // Rounding up keeps a 1-byte file from showing as 0KB. 1048575 bytes give 1024KB, while 1048577
  // give 2MB.
  if (size < 1048576) return FormatText("%ldKB", static_cast<long>(RoundedUp(size, 1024)));
  return FormatText("%ldMB", static_cast<long>(RoundedUp(size, 1048576)));
}

std::string DateText(FILETIME local) {
  SYSTEMTIME st;
  // A time that cannot be converted gives an empty text.
  if (!FileTimeToSystemTime(local, st)) return std::string();
  return FormatText("%d/%d/%d %d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

std::string ModifiedCellText(FILETIME local) {
  if (local.dwHighDateTime == 0 && local.dwLowDateTime == 0) return std::string();
  return DateText(local);
}

std::string FullPathText(const std::string& directory, const std::string& name) {
  // back() needs a string that is not empty, hence the order of the tests. An empty directory
  // gives "\name".
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

std::string DamagedAtText(uint64_t damagedAt, uint64_t size) {
  if (damagedAt == 0) return std::string();
  std::string text = "its data breaks at byte " + GroupedCount(damagedAt);
  // With a size of 0 the total is left out.
  if (size != 0) text += " of " + GroupedCount(size);
  return text;
}
