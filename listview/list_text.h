// The size and date texts of a found file, shared by the list view, the saved
// list and the printout, and the full path of an entry.
#pragma once

#include <cstdint>
#include <string>

#include "base/filetime.h"

// "0  " (a zero and two spaces) for 0; "%ldKB" with size / 1024 rounded up below
// 1048576 bytes; "%ldMB" with size / 1048576 rounded up from there (sizes of
// 4 GiB and more included: 5 GiB is "5120MB").
std::string SizeText(uint64_t size);

// The stored local FILETIME as "%d/%d/%d %d:%02d" (year/month/day hour:minute),
// without any time-zone change. A FILETIME of 0 gives 1601/1/1 0:00.
std::string DateText(FILETIME local);

// The list view's Modified cell: empty for a FILETIME of 0, else DateText.
std::string ModifiedCellText(FILETIME local);

// The directory, a backslash unless it already ends in one, and the name.
std::string FullPathText(const std::string& directory, const std::string& name);

// Where a damaged picture's data breaks, for the entry's details:
// "its data breaks at byte 1,234,567 of 2,000,000"; empty when no break is
// known (`damagedAt` 0).
std::string DamagedAtText(uint64_t damagedAt, uint64_t size);
