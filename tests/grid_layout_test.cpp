// The thumbnail grid's geometry: columns from the width, the item under a
// point, the items a scrolled window shows, and where the keys move the focus.
#include <gtest/gtest.h>

#include "listview/grid_layout.h"

namespace {

constexpr GridCell kCell{180, 200};

TEST(GridLayout, ColumnsAndRows) {
  const struct {
    int32_t width;
    int64_t count;
    int32_t columns;
    int64_t rows;
  } cases[] = {
      {1000, 0, 5, 0},   {1000, 1, 5, 1},  {1000, 5, 5, 1},  {1000, 6, 5, 2},
      {179, 3, 1, 3},    {0, 3, 1, 3},     {-50, 3, 1, 3},   {1800, 10000, 10, 1000},
      {1799, 10001, 9, 1112},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px, " << c.count << " items");
    const GridLayout grid(kCell, c.width, c.count);
    EXPECT_EQ(grid.Columns(), c.columns);
    EXPECT_EQ(grid.Rows(), c.rows);
  }
}

TEST(GridLayout, ItemAtAPoint) {
  const GridLayout grid(kCell, 1000, 12);  // 5 columns: rows of 5, 5, 2
  const struct {
    int64_t x, y, item;
  } cases[] = {
      {0, 0, 0},       {179, 199, 0},   {180, 0, 1},     {899, 0, 4},
      {900, 0, -1},    // beside the last column
      {0, 200, 5},     {360, 450, -1},  // the third row holds two items only
      {180, 400, 11},  {0, 400, 10},    {0, 600, -1},    {-1, 0, -1},     {0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(grid.ItemAt(c.x, c.y), c.item);
  }
}

TEST(GridLayout, VisibleItemsOfAScrolledWindow) {
  const GridLayout grid(kCell, 1000, 10000);  // 5 columns, 2000 rows
  const struct {
    int64_t firstRow, height, first, last;
  } cases[] = {
      {0, 600, 0, 15},          // three whole rows
      {0, 601, 0, 20},          // and a sliver of the fourth
      {10, 200, 50, 55},        {1998, 1000, 9990, 10000},  // the end cuts the range
      {5000, 600, 10000, 10000}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.firstRow << ", " << c.height << " px");
    const GridLayout::Range range = grid.VisibleItems(c.firstRow, c.height);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
  EXPECT_EQ(GridLayout(kCell, 1000, 0).VisibleItems(0, 600).last, 0);
}

TEST(GridLayout, KeysMoveTheFocusInsideTheGrid) {
  const GridLayout grid(kCell, 1000, 12);  // rows 0-4, 5-9, 10-11
  const struct {
    int64_t from;
    GridKey key;
    int64_t to;
  } cases[] = {
      {0, GridKey::Left, 0},       {1, GridKey::Left, 0},      {5, GridKey::Left, 4},  // wraps to the row above
      {4, GridKey::Right, 5},      {11, GridKey::Right, 11},   {2, GridKey::Up, 2},
      {7, GridKey::Up, 2},         {2, GridKey::Down, 7},      {7, GridKey::Down, 11},  // onto the short last row
      {11, GridKey::Down, 11},     {10, GridKey::Down, 10},    {0, GridKey::PageDown, 10},
      {3, GridKey::PageDown, 11},  {11, GridKey::PageUp, 1},   {1, GridKey::PageUp, 0},
      {6, GridKey::Home, 0},       {6, GridKey::End, 11},      {-1, GridKey::Down, 0},
      {-1, GridKey::End, 11},      {99, GridKey::Left, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << static_cast<int>(c.key));
    EXPECT_EQ(grid.Move(c.from, c.key, 2), c.to);
  }
  EXPECT_EQ(GridLayout(kCell, 1000, 0).Move(0, GridKey::Down, 2), -1);
}

}  // namespace
