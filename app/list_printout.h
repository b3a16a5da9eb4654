// The printed list: the framework's printout over the page layout of
// listview/print_layout.h, scaled from the layout's units to the real page.
#pragma once

#include <wx/print.h>

class wxPageSetupDialogData;
struct FoundFileList;

class CListPrintout : public wxPrintout {
 public:
  // Prints `list`; `pageSetup` gives the paper and its margins. Neither is
  // owned; both outlive the printout.
  CListPrintout(const FoundFileList& list, const wxPageSetupDialogData* pageSetup);

  bool HasPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selectedFrom, int* selectedTo) override;
  bool OnPrintPage(int page) override;

 private:
  const FoundFileList& list_;
  const wxPageSetupDialogData* pageSetup_;
};
