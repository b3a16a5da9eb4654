// The cells of the list view: which entry a row shows, and the text of each
// of its columns, built from the found-file list at the moment the control
// draws the cell (the control holds no copy of the entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FoundFileList;

// How the view shows the list.
struct CellStyle {
  bool thumbnails = false;     // icon mode: the name cell is the icon's label
  bool pictureRescue = false;  // the list came from the picture rescue scan
};

// The entry shown at `row`: displayOrderArray's element when the array holds
// more than one, else the row itself; -1 outside the list.
int32_t EntryOfRow(const FoundFileList& list, long row);

// The text of entry `itemNum`'s cell in `column` (see ListColumn); empty for
// an entry outside the list or another column. In thumbnail mode the name cell
// gains the picture's size ("  (640w X 480h)") and, on a line of its own after
// "\r\n", the modification date. A picture-rescue entry with a size shows it
// in the directory cell. The MFT cell shows the record number, else the
// record's cluster, else nothing; the first-cluster cell shows nothing for -1
// (data kept inside the MFT record).
std::string CellText(const FoundFileList& list, int32_t itemNum, int column, CellStyle style = {});
