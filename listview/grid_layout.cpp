/*
 * Maps between item numbers, grid rows and pixel positions by integer arithmetic on the cell size,
 * column count and item count fixed at construction. Points become items, a scroll position
 * becomes a range of items to draw, and a key becomes a new focus. The methods change nothing, so
 * a new window width or item count needs a new layout.
 */
#include "listview/grid_layout.h"

#include <algorithm>

GridLayout::GridLayout(GridCell cell, int32_t windowWidth, int64_t count)
    : cell_(cell), count_(std::max<int64_t>(0, count)) {
  // Both sizes are raised to at least 1 before they serve as divisors.
  if (cell_.width < 1) cell_.width = 1;
  if (cell_.height < 1) cell_.height = 1;
  columns_ = std::max<int32_t>(1, windowWidth / cell_.width);
}

// Rounds up for a part-filled last row: 10 items in 4 columns give 13 / 4 = 3 rows.
int64_t GridLayout::Rows() const { return (count_ + columns_ - 1) / columns_; }

int64_t GridLayout::ItemAt(int64_t x, int64_t y) const {
  if (x < 0 || y < 0) return -1;
  const int64_t column = x / cell_.width;
  // Without this test, a point right of the last column would count as an item of the next row.
  if (column >= columns_) return -1;
  const int64_t item = (y / cell_.height) * columns_ + column;
  return item < count_ ? item : -1;
}

GridLayout::Range GridLayout::VisibleItems(int64_t firstVisibleRow, int64_t visibleHeight) const {
  Range range;
  if (count_ == 0 || visibleHeight <= 0) return range;
  // The clamp lets the row be one past the last, which gives an empty range at the end of the
  // list.
  const int64_t firstRow = std::clamp<int64_t>(firstVisibleRow, 0, Rows());
  // A row cut off at the bottom counts too: 250 pixels over cells 100 high make 3 rows.
  const int64_t rows = (visibleHeight + cell_.height - 1) / cell_.height;
  range.first = std::min(count_, firstRow * columns_);
  range.last = std::min(count_, (firstRow + rows) * columns_);
  return range;
}

int64_t GridLayout::Move(int64_t item, GridKey key, int64_t pageRows) const {
  if (count_ == 0) return -1;
  const int64_t last = count_ - 1;
  if (item < 0 || item > last) return key == GridKey::End ? last : 0;
  const int64_t page = std::max<int64_t>(1, pageRows) * columns_;
  int64_t to = item;
  switch (key) {
    case GridKey::Left: to = item - 1; break;
    case GridKey::Right: to = item + 1; break;
    case GridKey::Up: to = item - columns_; break;
    case GridKey::Down:
      // Down from a row above a shorter last row lands on the last item.
      to = item + columns_;
      // With 10 items in 4 columns, Down from item 7 aims at 11 and lands on 9. From item 8,
      // already in the last row, the focus stays.
      if (to > last && RowOf(item) < RowOf(last)) to = last;
      break;
    case GridKey::PageUp: to = item - page; break;
    case GridKey::PageDown: to = item + page; break;
    case GridKey::Home: to = 0; break;
    case GridKey::End: to = last; break;
  }
  // Without this return, the clamp below would pull the focus sideways to item 0.
  if (key == GridKey::Up && to < 0) return item;  // already in the first row
  if (key == GridKey::Down && to > last) return item;
  return std::clamp<int64_t>(to, 0, last);
}
