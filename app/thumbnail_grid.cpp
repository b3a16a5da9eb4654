/*
 * Paints the pictures in view and makes the missing ones when the program is idle. Painting notes
 * the entries that have neither a thumbnail nor a failure mark; idle events then fill the cache in
 * short slices and repaint until none are wanted. A row number here is a picture's place in the
 * sorted list, while a row of the scrolled window holds several pictures, and the layout converts
 * between them. Selection flags and thumbnails go by entry and so survive a sort; focus and anchor
 * are rows and stay at their places. The layout has to be updated after the count or the width
 * changes, since painting, clicks and keys all read it.
 */
#include "app/thumbnail_grid.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>

#include "app/thumbnail_cache.h"
#include "listview/list_cells.h"
#include "listview/list_text.h"
#include "scan/orvane_doc.h"
#include "scan/thumbnail_reload.h"
#include "thumbnail/thumbnail_protocol.h"

namespace {

// Thumbnails kept: about twenty screens of a large window, some 45 MB.
constexpr size_t kCachedThumbnails = 600;
// Pictures are read again at idle for at most this long at a time, so that
// the window keeps answering while a screen of them is made.
constexpr auto kIdleBudget = std::chrono::milliseconds(40);
constexpr int kMargin = 8;   // around each cell's contents
constexpr int kTextLines = 3;

const wxColour kField(232, 232, 232);  // the letterbox around a picture

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

}  // namespace

// With a 160 x 120 box and text lines of 18 pixels a cell is 160 + 16 + 12 = 188 wide and 120 + 16
// + 4 + 54 = 194 high.
GridCell ThumbnailGrid::CellSize(int lineHeight) {
  return GridCell{kThumbnailBoxWidth + 2 * kMargin + 12, kThumbnailBoxHeight + 2 * kMargin + 4 + kTextLines * lineHeight};
}

ThumbnailGrid::ThumbnailGrid(wxWindow* parent, COrvaneDoc& doc, std::unique_ptr<ThumbnailReload> reload)
    : wxVScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                        wxWANTS_CHARS | wxBORDER_SUNKEN | wxFULL_REPAINT_ON_RESIZE),
      doc_(doc),
      cache_(std::make_unique<ThumbnailCache>(kField, kCachedThumbnails)),
      reload_(reload ? std::move(reload) : std::make_unique<ThumbnailReload>(doc)) {
  SetName("ThumbnailGrid");
  // wxAutoBufferedPaintDC needs this style; it also stops the background from being erased
  // separately, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
  lineHeight_ = GetCharHeight() + 2;
  Bind(wxEVT_PAINT, &ThumbnailGrid::OnPaint, this);
  Bind(wxEVT_SIZE, &ThumbnailGrid::OnSize, this);
  Bind(wxEVT_KEY_DOWN, &ThumbnailGrid::OnKey, this);
  Bind(wxEVT_IDLE, &ThumbnailGrid::OnIdle, this);
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN})
    Bind(type, &ThumbnailGrid::OnMouse, this);
  // Comes after lineHeight_ is set, because the cell height is computed from it.
  UpdateLayout();
}

ThumbnailGrid::~ThumbnailGrid() = default;

ThumbnailMaker* ThumbnailGrid::Maker() { return cache_.get(); }

wxCoord ThumbnailGrid::OnGetRowHeight(size_t) const { return layout_.Cell().height; }

// The count is read from the document's list, not from the caller, so the list must already be in
// its new state.
void ThumbnailGrid::UpdateLayout() {
  const int64_t count = static_cast<int64_t>(doc_.foundFileList.size());
  layout_ = GridLayout(CellSize(lineHeight_), GetClientSize().x, count);
  if (static_cast<int64_t>(GetRowCount()) != layout_.Rows()) SetRowCount(static_cast<size_t>(layout_.Rows()));
}

void ThumbnailGrid::SetItemCount(int64_t count) {
  if (count == 0) {
    // A new scan: its entries are numbered anew.
    cache_->Clear();
    reload_->Release();
    wanted_.clear();
    selected_.clear();
    selectedCount_ = 0;
    focus_ = anchor_ = -1;
    // While the scan runs the first pictures it finds are kept: they are the
    // first screens when it ends.
    cache_->SetKeepEarliest(true);
  }
  // Growing keeps the flags of the entries already there and adds the new ones unselected, so
  // selectedCount_ stays right as a scan adds files.
  selected_.resize(static_cast<size_t>(std::max<int64_t>(0, count)), 0);
  UpdateLayout();
  if (IsShownOnScreen()) Refresh();
}

void ThumbnailGrid::RefreshAll() {
  UpdateLayout();
  Refresh();
}

void ThumbnailGrid::OnSize(wxSizeEvent& event) {
  // The same first picture stays in view when the columns change.
  const int64_t first = layout_.FirstOfRow(static_cast<int64_t>(GetVisibleRowsBegin()));
  UpdateLayout();
  // The old first picture is looked up in the new layout: going from 4 to 6 columns, picture 12
  // moves from grid row 3 to grid row 2. The minimum covers a list that has become shorter.
  if (layout_.Count() > 0) ScrollToRow(static_cast<size_t>(layout_.RowOf(std::min(first, layout_.Count() - 1))));
  Refresh();
  event.Skip();
}

void ThumbnailGrid::OnPaint(wxPaintEvent&) {
  ++paints_;
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetFont(GetFont());
  const GridCell cell = layout_.Cell();
  const int64_t firstRow = static_cast<int64_t>(GetVisibleRowsBegin());
  const GridLayout::Range range = layout_.VisibleItems(firstRow, GetClientSize().y);
  // Rebuilt on each paint, so pictures that were scrolled out of view before their turn are no
  // longer made.
  wanted_.clear();
  const FoundFileList& list = doc_.foundFileList;
  for (int64_t row = range.first; row < range.last; ++row) {
    // Positions count from the first visible grid row. With cells of 188 x 194, 4 columns and grid
    // row 3 at the top, picture 13 is drawn at x = 188, y = 0.
    const wxRect rect(layout_.ColumnOf(row) * cell.width, static_cast<int>((layout_.RowOf(row) - firstRow) * cell.height),
                      cell.width, cell.height);
    DrawCell(dc, row, rect);
    const int32_t entry = EntryOfRow(list, row);
    // Find also marks the thumbnail as recently used, so the pictures in view are the last to be
    // evicted.
    if (entry >= 0 && !cache_->Failed(entry) && !cache_->Find(entry)) wanted_.push_back(entry);
  }
}

void ThumbnailGrid::DrawCell(wxDC& dc, int64_t row, const wxRect& rect) {
  const FoundFileList& list = doc_.foundFileList;
  const int32_t entry = EntryOfRow(list, row);
  if (entry < 0) return;
  const size_t e = static_cast<size_t>(entry);
  const bool selected = IsSelected(row);
  const wxRect inner = wxRect(rect).Deflate(3);
  if (selected) {
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    dc.SetPen(wxPen(highlight));
    dc.SetBrush(wxBrush(highlight));
    dc.DrawRoundedRectangle(inner, 4);
  }
  // Drawn after the highlight, so that the dotted outline stays visible on a selected picture.
  if (row == focus_ && HasFocus()) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(inner, 4);
  }

  // The picture, letterboxed in its box; the placeholder when it cannot be
  // decoded, the bare field while it is still to be made.
  const wxPoint box(rect.x + (rect.width - kThumbnailBoxWidth) / 2, rect.y + kMargin);
  if (const wxBitmap* bitmap = cache_->Find(entry)) {
    dc.DrawBitmap(*bitmap, box);
  } else if (cache_->Failed(entry)) {
    // Made at the first failure and shared by the later ones.
    static const wxBitmap placeholder = PlaceholderThumbnail();
    dc.DrawBitmap(placeholder, box);
  } else {
    dc.SetPen(wxPen(kField));
    dc.SetBrush(wxBrush(kField));
    dc.DrawRectangle(box.x, box.y, kThumbnailBoxWidth, kThumbnailBoxHeight);
  }

  // Name; size and dimensions; date.
  wxString lines[kTextLines];
  lines[0] = Wx(list.fileNameArray[e]);
  lines[1] = Wx(SizeText(list.fileSizeArray[e]));
  // A zero width or height means that the dimensions are not known, and the line then shows the
  // size alone.
  if (list.pictureWidthArray[e] != 0 && list.pictureHeightArray[e] != 0)
    lines[1] += wxString::Format("   %u \u00d7 %u", list.pictureWidthArray[e], list.pictureHeightArray[e]);
  // Column 3 is the report's Modified column, so both modes show the date alike.
  lines[2] = Wx(CellText(list, entry, 3));
  dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
  const int width = rect.width - 2 * kMargin;
  int y = box.y + kThumbnailBoxHeight + 4;
  for (const wxString& line : lines) {
    // Cut in the middle, so that a long name keeps its beginning and its extension.
    const wxString shown = wxControl::Ellipsize(line, dc, wxELLIPSIZE_MIDDLE, width);
    const int textWidth = dc.GetTextExtent(shown).GetWidth();
    dc.DrawText(shown, rect.x + (rect.width - textWidth) / 2, y);
    y += lineHeight_;
  }
}

void ThumbnailGrid::OnIdle(wxIdleEvent& event) {
  event.Skip();
  // Scans and recoveries own the volume while they run.
  if (wanted_.empty() || !IsShownOnScreen() || (busy && busy())) return;
  // The repaint shows the new thumbnails and builds the wanted list afresh.
  if (MakeWanted(kIdleBudget)) Refresh();
  // Without this request the rest would wait until some other event woke the program.
  if (!wanted_.empty()) event.RequestMore();
}

// The time is checked before each picture, not during one, so a slow picture can overrun the
// budget. The result says whether a repaint is needed.
bool ThumbnailGrid::MakeWanted(std::chrono::milliseconds budget) {
  // Left set, a full cache would drop each new thumbnail, and the next paint would ask for the
  // same pictures again.
  cache_->SetKeepEarliest(false);
  const auto start = std::chrono::steady_clock::now();
  bool made = false;
  while (!wanted_.empty() && std::chrono::steady_clock::now() - start < budget) {
    const int32_t entry = wanted_.front();
    wanted_.pop_front();
    if (cache_->Find(entry) || cache_->Failed(entry)) continue;
    // The mark ends the retries: an entry with neither a thumbnail nor a mark is wanted again at
    // the next paint.
    if (!reload_->Remake(entry, *cache_) && !cache_->Find(entry)) cache_->MarkFailed(entry);
    // Set for failures too, since their placeholder has to be painted.
    made = true;
  }
  return made;
}

int64_t ThumbnailGrid::RowAt(const wxPoint& point) const {
  const int64_t firstRow = static_cast<int64_t>(GetVisibleRowsBegin());
  // Turns the window's y into one within the whole grid: with grid row 3 at the top and cells 194
  // high, y = 10 becomes 592. Callers take a negative result as a click beside the pictures.
  return layout_.ItemAt(point.x, firstRow * layout_.Cell().height + point.y);
}

bool ThumbnailGrid::IsSelected(int64_t row) const {
  const int32_t entry = EntryOfRow(doc_.foundFileList, row);
  // An entry the flags do not reach yet counts as not selected.
  return entry >= 0 && static_cast<size_t>(entry) < selected_.size() && selected_[static_cast<size_t>(entry)];
}

void ThumbnailGrid::SetSelected(int64_t row, bool selected) {
  const int32_t entry = EntryOfRow(doc_.foundFileList, row);
  if (entry < 0 || static_cast<size_t>(entry) >= selected_.size()) return;
  uint8_t& flag = selected_[static_cast<size_t>(entry)];
  // Returning on no change keeps selectedCount_ equal to the number of flags set.
  if (static_cast<bool>(flag) == selected) return;
  flag = selected ? 1 : 0;
  selectedCount_ += selected ? 1 : -1;
}

void ThumbnailGrid::ClearSelection() {
  std::fill(selected_.begin(), selected_.end(), 0);
  selectedCount_ = 0;
}

void ThumbnailGrid::SelectAll() {
  std::fill(selected_.begin(), selected_.end(), 1);
  selectedCount_ = static_cast<long>(selected_.size());
  Refresh();
  SelectionChanged();
}

// Also moves the focus and the anchor, scrolls the row into view and reports the change.
void ThumbnailGrid::SelectOnly(int64_t row) { SetFocusRow(row, false, false); }

std::vector<int32_t> ThumbnailGrid::SelectedEntries() const {
  std::vector<int32_t> entries;
  if (selectedCount_ == 0) return entries;
  const FoundFileList& list = doc_.foundFileList;
  // Walks the rows, not the flags, so that the entries come out in the order shown.
  for (int64_t row = 0; row < static_cast<int64_t>(list.size()); ++row)
    if (IsSelected(row)) entries.push_back(EntryOfRow(list, row));
  return entries;
}

// The focus moves to `row`: alone selected, or the rows from the anchor on
// (`extend`, Shift), or the row's selection turned over (`toggle`, Ctrl).
void ThumbnailGrid::SetFocusRow(int64_t row, bool extend, bool toggle) {
  if (row < 0 || row >= layout_.Count()) return;
  // Tested first, so Ctrl with Shift toggles one picture and does not extend.
  if (toggle) {
    SetSelected(row, !IsSelected(row));
    anchor_ = row;
  } else if (extend && anchor_ >= 0) {
    ClearSelection();
    // The anchor stays, so a further Shift click starts from the same place: with the anchor at 5,
    // going to 8 selects 5 to 8, and then going to 3 selects 3 to 5.
    for (int64_t r = std::min(anchor_, row); r <= std::max(anchor_, row); ++r) SetSelected(r, true);
  } else {
    ClearSelection();
    SetSelected(row, true);
    anchor_ = row;
  }
  focus_ = row;
  // Keep the focused picture in view.
  const size_t gridRow = static_cast<size_t>(layout_.RowOf(row));
  if (gridRow < GetVisibleRowsBegin()) {
    ScrollToRow(gridRow);
  } else {
    // Only grid rows that fit completely count, and at least one, even in a window lower than a
    // cell.
    const size_t whole = std::max<size_t>(1, static_cast<size_t>(GetClientSize().y / layout_.Cell().height));
    // Scrolls just far enough to make it the last whole row: with three whole rows from 2 on, a
    // focus in grid row 7 scrolls to 5, which shows 5 to 7.
    if (gridRow >= GetVisibleRowsBegin() + whole) ScrollToRow(gridRow + 1 - whole);
  }
  Refresh();
  SelectionChanged();
}

void ThumbnailGrid::SelectionChanged() {
  if (onSelectionChanged) onSelectionChanged();
}

void ThumbnailGrid::OnMouse(wxMouseEvent& event) {
  // Key presses reach the grid only while it has the focus.
  SetFocus();
  const int64_t row = RowAt(event.GetPosition());
  if (event.GetEventType() == wxEVT_RIGHT_DOWN) {
    // A right click on a picture that is not selected selects just it; the
    // context menu follows.
    if (row >= 0 && !IsSelected(row)) SetFocusRow(row, false, false);
    // Lets wx go on to produce the context menu event.
    event.Skip();
    return;
  }
  if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
    if (row >= 0) {
      // A picture already selected keeps the others selected with it, and onActivate then applies
      // to them all. One that a Ctrl click has just turned off is selected alone first.
      if (!IsSelected(row)) SetFocusRow(row, false, false);
      if (onActivate) onActivate();
    }
    return;
  }
  if (row < 0) {
    // A plain click beside the pictures clears the selection; with Ctrl or Shift held it is kept,
    // so that a near miss does not lose it.
    if (!event.ControlDown() && !event.ShiftDown() && selectedCount_ > 0) {
      ClearSelection();
      Refresh();
      SelectionChanged();
    }
    return;
  }
  SetFocusRow(row, event.ShiftDown(), event.ControlDown());
}

void ThumbnailGrid::OnKey(wxKeyEvent& event) {
  // At least 1, so that the page keys still move when less than one cell fits.
  const int64_t pageRows = std::max(1, GetClientSize().y / std::max(1, layout_.Cell().height));
  GridKey key;
  switch (event.GetKeyCode()) {
    case WXK_LEFT: case WXK_NUMPAD_LEFT: key = GridKey::Left; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: key = GridKey::Right; break;
    case WXK_UP: case WXK_NUMPAD_UP: key = GridKey::Up; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: key = GridKey::Down; break;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: key = GridKey::PageUp; break;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: key = GridKey::PageDown; break;
    case WXK_HOME: case WXK_NUMPAD_HOME: key = GridKey::Home; break;
    case WXK_END: case WXK_NUMPAD_END: key = GridKey::End; break;
    case WXK_RETURN: case WXK_NUMPAD_ENTER:
      if (selectedCount_ > 0 && onActivate) onActivate();
      return;
    case WXK_SPACE:
      // Ctrl+Space turns the focused picture's selection over; Space alone only selects, and
      // leaves a selection that already includes the picture as it is.
      if (event.ControlDown() && focus_ >= 0) SetFocusRow(focus_, false, true);
      else if (focus_ >= 0 && !IsSelected(focus_)) SetFocusRow(focus_, false, false);
      return;
    default:
      // Keys not handled here go on to other handlers.
      event.Skip();
      return;
  }
  const int64_t to = layout_.Move(focus_, key, pageRows);
  // A negative target means there is nowhere to move. Shift extends from the anchor, as with the
  // mouse.
  if (to >= 0) SetFocusRow(to, event.ShiftDown(), false);
}
