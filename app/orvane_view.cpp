#include "app/orvane_view.h"

#include "app/orvane_app.h"
#include "listview/list_text.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"

namespace {

struct Column {
  unsigned title;
  const char* fallback;
  int width;
  int align;
};
const Column kColumns[] = {
    {IDS_COL_FILE_NAME, "File name", 200, wxLIST_FORMAT_LEFT},
    {IDS_COL_DIRECTORY, "Directory", 260, wxLIST_FORMAT_LEFT},
    {IDS_COL_SIZE, "Size", 80, wxLIST_FORMAT_RIGHT},
    {IDS_COL_MODIFIED, "Last Modified", 130, wxLIST_FORMAT_LEFT},
    {IDS_COL_CONDITION, "Condition (odds)", 110, wxLIST_FORMAT_LEFT},
    {IDS_COL_MFT, "MFT", 70, wxLIST_FORMAT_RIGHT},
    {IDS_COL_FIRST_CLUSTER, "FirstCluster", 90, wxLIST_FORMAT_RIGHT},
};

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

}  // namespace

COrvaneView::COrvaneView(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL) {
  for (size_t i = 0; i < std::size(kColumns); ++i)
    InsertColumn(static_cast<long>(i), Wx(LoadStringOr(kColumns[i].title, kColumns[i].fallback)), kColumns[i].align,
                 kColumns[i].width);
}

void COrvaneView::SetItemCount(int32_t count, unsigned flags) {
  wxListCtrl::SetItemCount(count);
  if (flags == 0) Refresh();
}

void COrvaneView::UpdateItem(int32_t itemNum) {
  long row = itemNum;  // a new row's position until the list is sorted
  if (row >= 0 && row < GetItemCount()) RefreshItem(row);
}

int32_t COrvaneView::EntryOfRow(long row) const {
  const FoundFileList& list = wxGetApp().Document().foundFileList;
  if (row < 0 || static_cast<size_t>(row) >= list.size()) return -1;
  if (static_cast<size_t>(row) < list.displayOrderArray.size()) {
    int32_t entry = list.displayOrderArray[static_cast<size_t>(row)];
    if (entry >= 0 && static_cast<size_t>(entry) < list.size()) return entry;
  }
  return static_cast<int32_t>(row);
}

wxString COrvaneView::OnGetItemText(long row, long column) const {
  int32_t e = EntryOfRow(row);
  if (e < 0) return wxString();
  const FoundFileList& list = wxGetApp().Document().foundFileList;
  size_t i = static_cast<size_t>(e);
  switch (column) {
    case 0: return Wx(list.fileNameArray[i]);
    case 1: return Wx(list.fileDirArray[i]);
    case 2: return Wx(SizeText(list.fileSizeArray[i]));
    case 3: return Wx(ModifiedCellText(FILETIME{list.fileTimeLowArray[i], list.fileTimeHighArray[i]}));
    case 4: return Wx(ConditionText(list.conditionArray[i]));
    case 5: return list.mftNumArray[i] < 0 ? wxString() : wxString::Format("%d", list.mftNumArray[i]);
    case 6: return wxString::Format("%d", list.firstClusterArray[i]);
  }
  return wxString();
}

std::vector<int32_t> COrvaneView::SelectedEntries() const {
  std::vector<int32_t> entries;
  for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    int32_t e = EntryOfRow(row);
    if (e >= 0) entries.push_back(e);
  }
  return entries;
}
