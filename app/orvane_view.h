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

class ThumbnailImageList;
class ThumbnailMaker;

class COrvaneView : public wxListCtrl, public ListObserver {
 public:
  explicit COrvaneView(wxWindow* parent);
  ~COrvaneView() override;

  void SetItemCount(int32_t count, unsigned flags) override;
  void UpdateItem(int32_t itemNum) override;

  // The entry numbers of the selected rows, in list order.
  std::vector<int32_t> SelectedEntries() const;
  void SelectAll();

  // Thumbnail mode for picture rescue: each row begins with its picture's
  // thumbnail from the view's image list (index 0 is the placeholder), on a
  // blue-green background. Details mode is the plain report; both show the
  // seven columns.
  void ShowThumbnails();
  void ShowDetails();
  bool Thumbnails() const { return thumbnails_; }
  // Where the picture rescue puts its thumbnails: the view's image list.
  ThumbnailMaker* ThumbnailImages();

 private:
  wxString OnGetItemText(long row, long column) const override;
  int OnGetItemImage(long row) const override;
  void OnColumnClick(wxListEvent& event);
  void InsertColumns();

  ListSort sort_;
  bool thumbnails_ = false;
  std::unique_ptr<ThumbnailImageList> thumbnailImages_;
};
