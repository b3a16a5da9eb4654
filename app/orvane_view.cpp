/*
 * Maps the rows on screen to entries of the document's found-file list and keeps the two apart: a
 * row is a place in the current sort order, an entry is an index into the list's arrays. Drawing
 * turns a row into its entry when a cell is asked for, and the selection is handed out as entries,
 * because a sort changes which entry a row shows. Selection calls go to the thumbnail grid while
 * it is shown, and to the report's own rows otherwise. Counts and sorts are passed to both, so
 * that either can be shown next.
 */
#include "app/orvane_view.h"

#include <algorithm>

#include "app/orvane_app.h"
#include "app/main_frame.h"
#include "app/thumbnail_grid.h"
#include "listview/list_cells.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"

namespace {

struct Column {
  unsigned title;
  const char* fallback;
  int width;
};
// The place in this table is the column number that OnGetItemText passes to CellText and SortBy
// passes to the sort, so a reordering here has to be matched there.
const Column kColumns[kListColumnCount] = {
    {IDS_COL_FILE_NAME, "File name", 200},  {IDS_COL_DIRECTORY, "Directory", 180},
    {IDS_COL_SIZE, "Size", 80},             {IDS_COL_MODIFIED, "Modified", 140},
    {IDS_COL_CONDITION, "Condition (odds)", 135}, {IDS_COL_MFT, "MFT", 80},
    {IDS_COL_FIRST_CLUSTER, "FirstCluster", 90},
};

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

const FoundFileList& FoundList() { return wxGetApp().Document().foundFileList; }

}  // namespace

COrvaneView::COrvaneView(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN) {
  InsertColumns();
  Bind(wxEVT_LIST_COL_CLICK, &COrvaneView::OnColumnClick, this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    FitColumns();
  });
  // A column the user widened or narrowed keeps its width.
  Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
    // From here on FitColumns returns at once, so resizing the window no longer undoes the user's
    // widths.
    columnsSizedByUser_ = true;
    e.Skip();
  });
}

COrvaneView::~COrvaneView() {
  // The running operation may hold a raw pointer to the grid's cache; it is cleared only when it
  // is this grid's, so another maker stays in place.
  if (!grid_ || !wxTheApp) return;
  COrvaneDoc& doc = wxGetApp().Document();
  if (doc.operation.thumbnails == grid_->Maker()) doc.operation.thumbnails = nullptr;
}

ThumbnailMaker* COrvaneView::ThumbnailImages() { return grid_ ? grid_->Maker() : nullptr; }

// Worked example: the last five columns take 525 and the first two at least 380, so a client width
// of 1109 leaves 204, less 4 of slack is 200: names get 200 + 120 and folders 180 + 80. Below 909
// the extra is 0 and the table's widths stand.
void COrvaneView::FitColumns() {
  if (columnsSizedByUser_ || GetColumnCount() != kListColumnCount) return;
  int fixed = 0;
  for (int i = 2; i < kListColumnCount; ++i) fixed += kColumns[i].width;
  const int room = GetClientSize().x - fixed - kColumns[0].width - kColumns[1].width;
  const int extra = std::max(0, room - 4);
  // Names and folders are what gets cut: they share the room, the names more.
  SetColumnWidth(0, kColumns[0].width + extra * 3 / 5);
  // The remainder, not 2/5, so that rounding loses no pixel: an extra of 7 splits into 4 and 3.
  SetColumnWidth(1, kColumns[1].width + extra - extra * 3 / 5);
}

void COrvaneView::InsertColumns() {
  for (int i = 0; i < kListColumnCount; ++i)
    InsertColumn(i, Wx(LoadStringOr(kColumns[i].title, kColumns[i].fallback)), wxLIST_FORMAT_LEFT, kColumns[i].width);
}

void COrvaneView::SetItemCount(int32_t count, unsigned flags) {
  // Qualified because the two-argument override hides the base class's one-argument version.
  wxListCtrl::SetItemCount(count);
  if (grid_) grid_->SetItemCount(count);
  if (flags == 0) Refresh();
}

void COrvaneView::UpdateItem(int32_t itemNum) {
  long row = itemNum;  // a new entry's row until the rows are sorted again
  if (row >= 0 && row < GetItemCount() && !thumbnails_) RefreshItem(row);
  if (grid_ && thumbnails_) grid_->RefreshAll();
}

wxString COrvaneView::OnGetItemText(long row, long column) const {
  const COrvaneDoc& doc = wxGetApp().Document();
  CellStyle style;
  style.pictureRescue = doc.request.scanMethod == ScanMethod::PictureRescue;
  const FoundFileList& list = doc.foundFileList;
  return Wx(CellText(list, EntryOfRow(list, row), static_cast<int>(column), style));
}

void COrvaneView::OnColumnClick(wxListEvent& event) { SortBy(event.GetColumn()); }

void COrvaneView::SortBy(int column) {
  if (column < 0) return;
  // The selection stays with the entries, not with the rows, which show
  // other entries after the sort.
  const long selected = GetSelectedItemCount();
  // With each row selected the selection looks the same after the sort, so collecting and
  // restoring a possibly huge list of entries is skipped.
  const bool all = selected > 0 && selected == GetItemCount();
  const std::vector<int32_t> entries = all ? std::vector<int32_t>() : SelectedEntries();
  FoundFileList& list = wxGetApp().Document().foundFileList;
  const bool sorted = sort_.HeaderClick(list, column);
  ShowSortIndicator(column, sort_.Ascending());
  if (!sorted) return;
  wxListCtrl::SetItemCount(static_cast<long>(list.size()));
  Refresh();
  if (grid_) grid_->RefreshAll();
  if (all || entries.empty()) return;
  // Item -1 addresses all rows: the old row numbers now belong to other entries.
  SetItemState(-1, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // The inverse of EntryOfRow, built in one pass so that restoring needs no search per entry. If
  // the rows show entries 2, 0, 1, it holds 1, 2, 0, and a selected entry 0 is found at row 1.
  std::vector<long> rowOfEntry(list.size(), -1);
  for (long row = 0; row < GetItemCount(); ++row) {
    const int32_t e = EntryOfRow(list, row);
    if (e >= 0) rowOfEntry[static_cast<size_t>(e)] = row;
  }
  long first = -1;
  for (int32_t e : entries) {
    const long row = rowOfEntry[static_cast<size_t>(e)];
    if (row < 0) continue;
    SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    if (first < 0 || row < first) first = row;
  }
  // The topmost restored row gets the focus and is scrolled into view.
  if (first >= 0) {
    SetItemState(first, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(first);
  }
}

std::vector<int32_t> COrvaneView::SelectedEntries() const {
  if (thumbnails_ && grid_) return grid_->SelectedEntries();
  const FoundFileList& list = FoundList();
  std::vector<int32_t> entries;
  for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    int32_t e = EntryOfRow(list, row);
    if (e >= 0) entries.push_back(e);
  }
  return entries;
}

long COrvaneView::SelectedCount() const {
  if (thumbnails_ && grid_) return grid_->SelectedCount();
  return GetSelectedItemCount();
}

void COrvaneView::SelectAll() {
  if (thumbnails_ && grid_) {
    grid_->SelectAll();
    return;
  }
  if (GetItemCount() > 0) SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void COrvaneView::ShowThumbnails() {
  if (thumbnails_ || !grid_) return;
  // From here on SelectedEntries and SelectedCount answer from the grid, whose selection is
  // separate from the report's.
  thumbnails_ = true;
  grid_->RefreshAll();
  if (CMainFrame* frame = CMainFrame::Instance()) frame->UpdatePanes();
}

void COrvaneView::ShowDetails() {
  if (!thumbnails_) return;
  thumbnails_ = false;
  Refresh();
  if (CMainFrame* frame = CMainFrame::Instance()) frame->UpdatePanes();
}
