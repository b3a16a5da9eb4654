// Sorting the list view's rows by one of its columns.
//
// A header click permutes displayOrderArray (row -> entry) and nothing else:
// the entries stay where the scan put them. The comparisons work on the
// found-file list's columns (numbers, times, folded names), never on the texts
// the view formats, so that a list of a million entries sorts in a fraction of
// a second. The sort is stable: rows that compare equal keep the order they
// had, so sorting by name and then by size lists equal sizes by name.
#pragma once

#include <cstdint>

struct FoundFileList;

// The list view's columns.
enum ListColumn : int {
  kColumnName = 0,
  kColumnDirectory = 1,
  kColumnSize = 2,
  kColumnModified = 3,
  kColumnCondition = 4,
  kColumnMft = 5,
  kColumnFirstCluster = 6,
  kListColumnCount = 7,
};

// The sort state of the view, kept for the life of the program (it survives
// scans; a new scan lists its entries in the order found until the next click).
class ListSort {
 public:
  // A click on the header of `column`: the same column as last time reverses
  // the order, another column sorts in its first-click order (names,
  // directories and conditions A to Z, sizes, MFT numbers and first clusters
  // smallest first, modification times newest first). An empty list changes
  // only the state. Returns true when the rows were permuted.
  bool HeaderClick(FoundFileList& list, int column);

  int sortColumn() const { return sortColumn_; }
  bool sortFlag() const { return sortFlag_; }
  // True when the rows now run from the smallest value up (A to Z, oldest
  // first, smallest first): the direction the header's arrow shows.
  bool Ascending() const;

 private:
  int sortColumn_ = -1;  // column of the last header click, -1 none
  bool sortFlag_ = true;  // true: the column's first-click order; false: its reverse
};

// Sorts the rows of `list` by `column`, smallest value first when `ascending`.
// Names and directories compare without regard to case (the user's locale
// folds the letters), conditions by character code, sizes, MFT numbers and
// first clusters as unsigned numbers (so -1, "none", is the largest), times as
// 64-bit FILETIMEs. Any other column leaves the rows as they are.
void SortRows(FoundFileList& list, int column, bool ascending);
