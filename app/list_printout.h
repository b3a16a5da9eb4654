// The printed list: the framework's printout over the page layout of
// listview/print_layout.h, scaled from the layout's units to the real page.
#pragma once

#include <wx/print.h>

class wxPageSetupDialogData;

class CListPrintout : public wxPrintout {
 public:
  // `pageSetup` (not owned) gives the paper and its margins.
  explicit CListPrintout(const wxPageSetupDialogData* pageSetup);

  bool HasPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selectedFrom, int* selectedTo) override;
  bool OnPrintPage(int page) override;

 private:
  const wxPageSetupDialogData* pageSetup_;
};
