/*
 * Lays out one page of the printout as a list of texts with positions, without drawing anything.
 * PrintPageTexts puts the title, headings and footer first, then walks the entries that fall to
 * the page, each giving a path line and a row of values below it. Entries are taken in array
 * order, not through displayOrderArray.
 */
#include "listview/print_layout.h"

#include "listview/list_text.h"
#include "resources/strings.h"
#include "scan/found_file_list.h"

namespace {

constexpr int kTitleY = 60;
constexpr int kHeadingY = 200;
constexpr int kFooterX = 1800;
constexpr int kFooterY = 6300;
constexpr int kFirstRowY = 600;
constexpr int kRowHeight = 260;
// From 600 in steps of 260 the twentieth row starts at 5540 and the next would start here, so a
// page has room for 20 rows. kPrintRowsPerPage must agree, or entries would be skipped or repeated
// between pages.
constexpr int kLastRowY = 5800;  // a row starting here is not drawn
constexpr int kPathAbove = 100;  // the path line sits this far above its row

constexpr int kSizeX = 300;
constexpr int kDateX = 1000;
constexpr int kConditionX = 2000;
constexpr int kMftX = 3000;
constexpr int kFirstClusterX = 4000;

}  // namespace

int PrintPageCount(size_t entries) {
  // Rounds up, so a part-filled last page counts; no entries give 0 pages.
  return static_cast<int>((entries + kPrintRowsPerPage - 1) / kPrintRowsPerPage);
}

std::vector<PrintedText> PrintPageTexts(const FoundFileList& list, int page, const SYSTEMTIME& todayUtc) {
  std::vector<PrintedText> texts;
  texts.push_back({0, kTitleY, FormatText("Deleted files found on %d/%02d/%02d", todayUtc.wYear, todayUtc.wMonth,
                                          todayUtc.wDay)});
  texts.push_back({kSizeX, kHeadingY, LoadStringOr(IDS_COL_SIZE, "File Size")});
  texts.push_back({kDateX, kHeadingY, LoadStringOr(IDS_COL_MODIFIED, "Last Modified")});
  texts.push_back({kConditionX, kHeadingY, LoadStringOr(IDS_COL_CONDITION, "Condition(odds)")});
  texts.push_back({kMftX, kHeadingY, LoadStringOr(IDS_COL_MFT, "MFT num")});
  texts.push_back({kFirstClusterX, kHeadingY, LoadStringOr(IDS_COL_FIRST_CLUSTER, "FirstCluster")});
  texts.push_back({kFooterX, kFooterY, FormatText("Page %d", page)});
  // Pages count from 1; a lower number would wrap in the unsigned arithmetic below, so it yields
  // no rows.
  if (page < 1) return texts;

  size_t e = static_cast<size_t>(page - 1) * kPrintRowsPerPage;
  for (int y = kFirstRowY; y < kLastRowY && e < list.size(); y += kRowHeight, ++e) {
    const FILETIME time{list.fileTimeLowArray[e], list.fileTimeHighArray[e]};
    texts.push_back({0, y - kPathAbove, FullPathText(list.fileDirArray[e], list.fileNameArray[e])});
    texts.push_back({kSizeX, y, SizeText(list.fileSizeArray[e])});
    // Unlike the view's Modified cell, this prints a time of 0 as 1601/1/1 0:00.
    texts.push_back({kDateX, y, DateText(time)});
    texts.push_back({kConditionX, y, ConditionText(list.conditionArray[e])});
    texts.push_back({kMftX, y, FormatText("%ld", static_cast<long>(list.mftNumArray[e]))});
    texts.push_back({kFirstClusterX, y, FormatText("%ld", static_cast<long>(list.firstClusterArray[e]))});
  }
  return texts;
}
