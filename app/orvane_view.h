// COrvaneView: the found-file list on screen. A virtual list control that
// holds no data: each cell's text comes from the found-file list when the
// control draws it; the scans tell it about new rows through ListObserver. A
// click on a column heading sorts the rows by that column (again: reversed).
#pragma once

#include <wx/listctrl.h>

#include <vector>

#include "listview/list_sort.h"
#include "scan/list_observer.h"

class COrvaneView : public wxListCtrl, public ListObserver {
 public:
  explicit COrvaneView(wxWindow* parent);

  void SetItemCount(int32_t count, unsigned flags) override;
  void UpdateItem(int32_t itemNum) override;

  // The entry numbers of the selected rows, in list order.
  std::vector<int32_t> SelectedEntries() const;
  void SelectAll();

  // Thumbnail mode for picture rescue: large icons from `images` (the view
  // does not own them; index 0 is the placeholder) on the program's blue-green
  // background, labelled with the name, picture size and date. Details mode
  // is the report with its seven columns.
  void ShowThumbnails(wxImageList* images);
  bool Thumbnails() const { return thumbnails_; }

 private:
  wxString OnGetItemText(long row, long column) const override;
  int OnGetItemImage(long row) const override;
  void OnColumnClick(wxListEvent& event);
  void InsertColumns();

  ListSort sort_;
  bool thumbnails_ = false;
};
