// How the found-file list reaches the control that shows it.
//
// The list holds the data; whoever shows it (the desktop view's virtual list
// control, the command-line front end, a test) listens through this interface.
// The two calls keep the meaning of the list control's item-count and update
// messages: SetItemCount with flags 0 redraws every row; with
// LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL only the count changes, and the new
// row is then drawn by UpdateItem.
#pragma once

#include <cstdint>

enum : unsigned {
  LVSICF_NOINVALIDATEALL = 0x1,
  LVSICF_NOSCROLL = 0x2,
};

class ListObserver {
 public:
  virtual ~ListObserver() = default;

  // The list now holds `count` entries. flags 0: every row is redrawn (an
  // entry was merged, or the list was emptied); LVSICF_NOINVALIDATEALL |
  // LVSICF_NOSCROLL: the other rows stay as drawn (an entry was appended).
  virtual void SetItemCount(int32_t count, unsigned flags) = 0;

  // Entry `itemNum` changed (was appended) and must be drawn.
  virtual void UpdateItem(int32_t itemNum) = 0;
};
