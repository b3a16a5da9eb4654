// The geometry of the thumbnail grid: cells of one size in rows that fill the
// window's width, the grid's rows scrolled vertically. Pure arithmetic, so that
// the window only draws and the keys and clicks are decided here.
//
// Items are the list's rows (row r shows the entry displayOrderArray maps it
// to), numbered 0 .. count-1 and laid out left to right, top to bottom.
#pragma once

#include <cstdint>

struct GridCell {
  int32_t width = 0;   // the cell with its margins
  int32_t height = 0;
};

// What a key moves the focus by.
enum class GridKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

class GridLayout {
 public:
  GridLayout() = default;
  GridLayout(GridCell cell, int32_t windowWidth, int64_t count);

  // Cells in one grid row (at least 1, however narrow the window).
  int32_t Columns() const { return columns_; }
  // Grid rows needed for every item.
  int64_t Rows() const;
  int64_t Count() const { return count_; }
  GridCell Cell() const { return cell_; }

  int64_t RowOf(int64_t item) const { return item / columns_; }
  int32_t ColumnOf(int64_t item) const { return static_cast<int32_t>(item % columns_); }
  // The first item of grid row `row`.
  int64_t FirstOfRow(int64_t row) const { return row * columns_; }

  // The item under a point given in grid coordinates (x from the left edge,
  // y from the top of the first grid row), or -1 for the space beside or
  // after the cells.
  int64_t ItemAt(int64_t x, int64_t y) const;

  // The items [first, last) that a window showing grid rows from
  // `firstVisibleRow` on, `visibleHeight` pixels high, shows in part or whole.
  struct Range {
    int64_t first = 0;
    int64_t last = 0;
  };
  Range VisibleItems(int64_t firstVisibleRow, int64_t visibleHeight) const;

  // Where the focus goes from `item` on `key`, a page being `pageRows` grid
  // rows; stays inside 0 .. count-1 (-1 only for an empty grid). From no
  // focus (-1) every key but End goes to the first item.
  int64_t Move(int64_t item, GridKey key, int64_t pageRows) const;

 private:
  GridCell cell_;
  int32_t columns_ = 1;
  int64_t count_ = 0;
};
