#include "listview/list_text.h"

#include "resources/strings.h"

std::string SizeText(uint32_t size) {
  const uint64_t s = size;
  if (s == 0) return "0  ";
  if (s < 1048576) return FormatText("%ldKB", static_cast<long>((s + 1023) / 1024));
  return FormatText("%ldMB", static_cast<long>((s + 1048575) / 1048576));
}

std::string DateText(FILETIME local) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(local, st)) return std::string();
  return FormatText("%d/%d/%d %d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

std::string ModifiedCellText(FILETIME local) {
  if (local.dwHighDateTime == 0 && local.dwLowDateTime == 0) return std::string();
  return DateText(local);
}

std::string FullPathText(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}
