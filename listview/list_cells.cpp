/*
 * Turns a row of the list view into an entry, and an entry into the text of a cell. EntryOfRow
 * maps the row through displayOrderArray; its result can go straight to CellText, which answers
 * the -1 of a row outside the list with an empty string. Nothing is kept between calls: a cell is
 * read afresh from the list's parallel arrays, where one index stands for one entry.
 */
#include "listview/list_cells.h"

#include "listview/list_sort.h"
#include "listview/list_text.h"
#include "resources/strings.h"
#include "scan/found_file_list.h"

namespace {

std::string PictureSize(const FoundFileList& list, size_t e) {
  return "(" + std::to_string(list.pictureWidthArray[e]) + "w X " + std::to_string(list.pictureHeightArray[e]) + "h)";
}

bool HasPictureSize(const FoundFileList& list, size_t e) {
  // Both sides must be known: 640 by 0 counts as no size.
  return list.pictureWidthArray[e] != 0 && list.pictureHeightArray[e] != 0;
}

FILETIME TimeOf(const FoundFileList& list, size_t e) {
  return FILETIME{list.fileTimeLowArray[e], list.fileTimeHighArray[e]};
}

}  // namespace

int32_t EntryOfRow(const FoundFileList& list, long row) {
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return -1;
  if (list.displayOrderArray.size() > 1 && static_cast<size_t>(row) < list.displayOrderArray.size()) {
    const int32_t entry = list.displayOrderArray[static_cast<size_t>(row)];
    // An element that points outside the list is passed over, and the row number itself is used
    // instead.
    if (entry >= 0 && static_cast<size_t>(entry) < list.size()) return entry;
  }
  return static_cast<int32_t>(row);
}

std::string CellText(const FoundFileList& list, int32_t itemNum, int column, CellStyle style) {
  if (itemNum < 0 || static_cast<size_t>(itemNum) >= list.size()) return std::string();
  const size_t e = static_cast<size_t>(itemNum);
  switch (column) {
    case kColumnName: {
      std::string text = list.fileNameArray[e];
      if (style.thumbnails) {
        if (HasPictureSize(list, e)) text += "  " + PictureSize(list, e);
        const std::string date = ModifiedCellText(TimeOf(list, e));
        if (!date.empty()) text += "\r\n" + date;
      }
      return text;
    }
    case kColumnDirectory:
      if (style.pictureRescue && HasPictureSize(list, e)) return PictureSize(list, e);
      return list.fileDirArray[e];
    case kColumnSize: return SizeText(list.fileSizeArray[e]);
    case kColumnModified: return ModifiedCellText(TimeOf(list, e));
    case kColumnCondition: return ConditionText(list.conditionArray[e]);
    case kColumnMft:
      // Record 0 counts as a number, so only a negative one falls through to the cluster; with
      // both negative the cell stays blank.
      if (list.mftNumArray[e] >= 0) return FormatText("%ld", static_cast<long>(list.mftNumArray[e]));
      if (list.mftClusterArray[e] >= 0) return FormatText("%ld", static_cast<long>(list.mftClusterArray[e]));
      return std::string();
    case kColumnFirstCluster:
      if (list.firstClusterArray[e] >= 0) return FormatText("%ld", static_cast<long>(list.firstClusterArray[e]));
      return std::string();
  }
  return std::string();
}
