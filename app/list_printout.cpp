/*
 * Prints the found list by drawing the texts that PrintPageTexts places in layout units, with the
 * device context scaled to the paper. The framework asks for the page range, then calls
 * OnPrintPage for each page.
 */
#include "app/list_printout.h"

#include <wx/cmndata.h>
#include <wx/datetime.h>
#include <wx/dc.h>

#include <algorithm>

#include "listview/print_layout.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"

namespace {

// Text height in layout units: a 9-point font on the layout's 600 dots per inch.
constexpr double kTextHeight = 9.0 / 72.0 * 600.0;

SYSTEMTIME TodayUtc() {
  const wxDateTime now = wxDateTime::UNow();
  SYSTEMTIME st;
  st.wYear = static_cast<uint16_t>(now.GetYear(wxDateTime::UTC));
  // wxDateTime counts months from 0, so January needs the 1 added.
  st.wMonth = static_cast<uint16_t>(now.GetMonth(wxDateTime::UTC) + 1);
  st.wDay = static_cast<uint16_t>(now.GetDay(wxDateTime::UTC));
  return st;
}

}  // namespace

CListPrintout::CListPrintout(const FoundFileList& list, const wxPageSetupDialogData* pageSetup)
    : wxPrintout(wxString::FromUTF8(LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu").c_str())),
      list_(list),
      pageSetup_(pageSetup) {}

bool CListPrintout::HasPage(int page) { return page >= 1 && page <= PrintPageCount(list_.size()); }

void CListPrintout::GetPageInfo(int* minPage, int* maxPage, int* selectedFrom, int* selectedTo) {
  // Reports at least one page, so the range stays 1 to 1 even if the count is zero.
  const int pages = std::max(1, PrintPageCount(list_.size()));
  *minPage = 1;
  *maxPage = pages;
  *selectedFrom = 1;
  *selectedTo = pages;
}

bool CListPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc) return false;
  const wxSize layout(kPrintLayoutWidth, kPrintLayoutHeight);
  if (pageSetup_)
    FitThisSizeToPageMargins(layout, *pageSetup_);
  else
    FitThisSizeToPage(layout);

  // The font is chosen by its height in layout units, whatever scale the
  // printer or the preview gives the page.
  wxFont font(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
  dc->SetFont(font);
  const wxCoord measured = dc->GetCharHeight();
  if (measured > 0) {
    // Scales the size by wanted over measured height. kTextHeight is 75 units, so a 9-point font
    // measuring 90 is set to 9 * 75 / 90 = 7.5 points.
    font.SetFractionalPointSize(9.0 * kTextHeight / measured);
    dc->SetFont(font);
  }
  dc->SetTextForeground(*wxBLACK);
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (const PrintedText& text : PrintPageTexts(list_, page, TodayUtc()))
    dc->DrawText(wxString::FromUTF8(text.text.c_str()), text.x, text.y);
  return true;
}
