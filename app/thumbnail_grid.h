// The thumbnail view of the picture rescue: a grid of pictures, dozens to a
// screen, each letterboxed on a neutral field with its name, size and
// dimensions under it.
//
// A wxVScrolledWindow whose scrolled lines are the grid's rows: the window
// holds nothing per picture and draws only the rows in view, so that a card
// of 10,000 pictures opens at once. (A data-view control draws one item to a
// row, and the toolkit's list control is virtual only in its report form,
// so neither can lay pictures out side by side.) The thumbnails come from a
// bounded cache; a picture whose thumbnail is not kept is read again and
// decoded when it comes into view, a few at a time at idle, the placeholder
// standing in until then. Rows follow displayOrderArray, so the order is the
// details list's; the selection belongs to the entries and survives a sort.
#pragma once

#include <wx/vscroll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "listview/grid_layout.h"
#include "scan/thumbnail_reload.h"

class ThumbnailCache;
class ThumbnailMaker;
struct FoundFileList;
class COrvaneDoc;

class ThumbnailGrid : public wxVScrolledWindow {
 public:
  // `reload` reads pictures again for thumbnails the cache let go (null:
  // from the drives they were found on, ThumbnailReload).
  ThumbnailGrid(wxWindow* parent, COrvaneDoc& doc, std::unique_ptr<ThumbnailReload> reload = nullptr);
  ~ThumbnailGrid() override;

  // Called on a double click or Enter (recover the selection), and when the
  // selection changes.
  std::function<void()> onActivate;
  std::function<void()> onSelectionChanged;
  // True while a scan or a recovery runs: they own the volume, so no picture
  // is read again meanwhile.
  std::function<bool()> busy;

  // How many times the grid was painted (so that a caller can wait for a paint).
  uint64_t Paints() const { return paints_; }
  // The pictures in view that still wait for their thumbnails.
  size_t Pending() const { return wanted_.size(); }
  // Makes thumbnails of the pictures in view for at most `budget`; true when
  // any was made (the idle handler's work, for a caller that cannot wait).
  bool MakeWanted(std::chrono::milliseconds budget);

  // The list now holds `count` rows (0: a new scan begins).
  void SetItemCount(int64_t count);
  void RefreshAll();
  // The entry numbers of the selected pictures, in row order.
  std::vector<int32_t> SelectedEntries() const;
  long SelectedCount() const { return selectedCount_; }
  void SelectAll();
  // Selects just the entry of row `row` and gives it the focus.
  void SelectOnly(int64_t row);
  int64_t RowAt(const wxPoint& point) const;
  // Where the picture rescue puts its thumbnails.
  ThumbnailMaker* Maker();

  // The cell of one picture: the 160 x 120 box, three lines of text, margins.
  static GridCell CellSize(int lineHeight);

 private:
  wxCoord OnGetRowHeight(size_t row) const override;
  void OnPaint(wxPaintEvent&);
  void OnSize(wxSizeEvent&);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnIdle(wxIdleEvent& event);
  void UpdateLayout();
  void DrawCell(wxDC& dc, int64_t row, const wxRect& cell);
  bool IsSelected(int64_t row) const;
  void SetSelected(int64_t row, bool selected);
  void ClearSelection();
  void SetFocusRow(int64_t row, bool extend, bool toggle);
  void SelectionChanged();

  COrvaneDoc& doc_;
  GridLayout layout_;
  std::unique_ptr<ThumbnailCache> cache_;
  std::unique_ptr<ThumbnailReload> reload_;
  std::vector<uint8_t> selected_;  // by entry number
  long selectedCount_ = 0;
  int64_t focus_ = -1;   // row
  int64_t anchor_ = -1;  // row where a Shift selection starts
  std::deque<int32_t> wanted_;  // entries in view whose thumbnails are to be made
  int lineHeight_ = 16;
  uint64_t paints_ = 0;
};
