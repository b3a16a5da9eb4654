// The printed list: how many pages it takes and what each page holds.
//
// Positions are in the layout's own units: those of a printer of 600 dots per
// inch on a Letter page (5100 x 6600). The desktop program scales them to the
// page it prints or previews. Every entry of the found-file list is printed in
// entry order (the order the scan found them, not the view's sort order), 20
// to a page: the full path on one line, and below it size, date, condition,
// MFT record number and first cluster under their headings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/filetime.h"

struct FoundFileList;

constexpr int kPrintLayoutWidth = 5100;
constexpr int kPrintLayoutHeight = 6600;
constexpr int kPrintRowsPerPage = 20;

// One text of a page, its top-left corner at x, y.
struct PrintedText {
  int x = 0;
  int y = 0;
  std::string text;
};

// The number of pages for `entries` entries: (entries + 19) / 20.
int PrintPageCount(size_t entries);

// Everything page `page` (from 1) shows: the title with `todayUtc`'s date, the
// five headings, the footer "Page n", and for each of the page's entries its
// path and its five fields. A page past the last entry has no rows.
std::vector<PrintedText> PrintPageTexts(const FoundFileList& list, int page, const SYSTEMTIME& todayUtc);
