// COrvaneView: the found-file list on screen. A virtual list control that
// holds no data: each cell's text comes from the found-file list when the
// control draws it; the scans tell it about new rows through ListObserver. A
// click on a column heading sorts the rows by that column (again: reversed).
#pragma once

#include <wx/listctrl.h>

#include <memory>
#include <vector>

#include "listview/list_sort.h"
#include "scan/list_observer.h"

class ThumbnailGrid;
class ThumbnailMaker;

class COrvaneView : public wxListCtrl, public ListObserver {
 public:
  explicit COrvaneView(wxWindow* parent);
  ~COrvaneView() override;

  void SetItemCount(int32_t count, unsigned flags) override;
  void UpdateItem(int32_t itemNum) override;

  // The entry numbers of the selected rows, in list order (of the grid's
  // pictures while it is shown).
  std::vector<int32_t> SelectedEntries() const;
  long SelectedCount() const;
  void SelectAll();

  // Thumbnail mode for picture rescue: the grid of pictures shows in the
  // list's place (the frame lays them out); details mode is the report of
  // seven columns. Both show the rows in the same order.
  void ShowThumbnails();
  void ShowDetails();
  bool Thumbnails() const { return thumbnails_; }
  void SetGrid(ThumbnailGrid* grid) { grid_ = grid; }
  ThumbnailGrid* Grid() const { return grid_; }
  // Where the picture rescue puts its thumbnails: the grid's cache.
  ThumbnailMaker* ThumbnailImages();
  // Sorts the rows by `column` as a click on its heading does.
  void SortBy(int column);
  // Gives the first columns the width the window has beyond the others.
  void FitColumns();

 private:
  wxString OnGetItemText(long row, long column) const override;
  void OnColumnClick(wxListEvent& event);
  void InsertColumns();

  ListSort sort_;
  bool thumbnails_ = false;
  bool columnsSizedByUser_ = false;
  ThumbnailGrid* grid_ = nullptr;  // owned by the frame
};
