// COrvaneView: the found-file list on screen. A virtual list control that
// holds no data: each cell's text comes from the found-file list when the
// control draws it; the scans tell it about new rows through ListObserver.
#pragma once

#include <wx/listctrl.h>

#include <vector>

#include "scan/list_observer.h"

class COrvaneView : public wxListCtrl, public ListObserver {
 public:
  explicit COrvaneView(wxWindow* parent);

  void SetItemCount(int32_t count, unsigned flags) override;
  void UpdateItem(int32_t itemNum) override;

  // The entry numbers of the selected rows, in list order.
  std::vector<int32_t> SelectedEntries() const;

 private:
  wxString OnGetItemText(long row, long column) const override;
  int32_t EntryOfRow(long row) const;
};
