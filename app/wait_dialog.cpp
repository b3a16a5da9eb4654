/*
 * Shows how far a scan has come and passes on the wish to stop it. Moving the bar or changing a
 * text also refreshes the progress line, which is rebuilt from the document at most four times a
 * second. The gauge and that line both work from the same range and position. Cancelling only
 * raises a flag in the document and calls the hook, so the window outlives it.
 */
#include "app/wait_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/orvane_app.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "scan/scan_progress.h"
#include "ui/user_interface.h"

CWaitDialog::CWaitDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(LoadStringOr(IDS_WAIT_CAPTION, "Wait").c_str()), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxCLOSE_BOX) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  text_ = new wxStaticText(this, IDC_WAIT_TEXT, "Scanning drive, please wait...", wxDefaultPosition, wxSize(420, -1),
                           wxST_NO_AUTORESIZE);
  gauge_ = new wxGauge(this, IDC_WAIT_PROGRESS, 100, wxDefaultPosition, wxSize(420, -1));
  counter_ = new wxStaticText(this, IDC_WAIT_COUNTER, "", wxDefaultPosition, wxSize(420, -1), wxST_NO_AUTORESIZE);
  // The blank two-line label makes the fitted dialog tall enough for the line that
  // ShowProgressLine later breaks in two.
  progress_ = new wxStaticText(this, wxID_ANY, "\n", wxDefaultPosition, wxSize(420, -1), wxST_NO_AUTORESIZE);
  sizer->Add(text_, 0, wxALL | wxEXPAND, 10);
  sizer->Add(gauge_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  sizer->Add(counter_, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
  sizer->Add(progress_, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
  sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
  SetSizerAndFit(sizer);
  Centre();
  SetEscapeId(wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // A close that can be refused counts as Cancel and the window stays; a forced one has to
    // destroy it.
    if (event.CanVeto()) {
      event.Veto();
      Cancel();
    } else {
      Destroy();
    }
  });
}

void CWaitDialog::Cancel() {
  // The dialog stays open: the scan sees the flag at its next test and ends.
  wxGetApp().Document().operation.scanCancelled = true;
  if (onCancel) onCancel();
}

void CWaitDialog::SetControlText(int controlId, const wxString& text) {
  if (controlId == IDC_WAIT_TEXT) text_->SetLabel(text);
  else if (controlId == IDC_WAIT_COUNTER) counter_->SetLabel(text);
  ShowProgressLine(false);
}

void CWaitDialog::SetRange(int low, int high) {
  low_ = low;
  high_ = std::max(high, low);
  // The gauge counts from 0, so it gets the width of the range: 100 to 350 becomes 250. An empty
  // or reversed range becomes 1, which also keeps the divisor in ShowProgressLine above zero.
  gauge_->SetRange(std::max(1, high_ - low_));
  ShowPos();
}

void CWaitDialog::SetPos(int pos) {
  pos_ = pos;
  ShowPos();
}

void CWaitDialog::StepIt() {
  // Stepping past the high end wraps to the low end, as a progress bar does.
  pos_ += step_;
  if (pos_ > high_) {
    // With a range of 0 to 100 and a step of 10, a step from 100 reaches 110 and lands on 10.
    pos_ = low_ + (pos_ - high_);
    wrapped_ = true;
  }
  ShowPos();
}

void CWaitDialog::ShowPos() {
  gauge_->SetValue(std::clamp(pos_ - low_, 0, std::max(1, high_ - low_)));
  ShowProgressLine(false);
}

void CWaitDialog::ShowProgressLine(bool force) {
  // Scans only: a recovery's progress is its own.
  if (!wxGetApp().Scanning()) return;
  const auto now = std::chrono::steady_clock::now();
  // A refresh that comes too early is dropped, not queued; a later call shows the newer state.
  if (!force && now - shown_ < std::chrono::milliseconds(250)) return;
  shown_ = now;
  const double span = std::max(1, high_ - low_);
  const double fraction = wrapped_ ? 0 : std::clamp((pos_ - low_) / span, 0.0, 1.0);
  const double elapsed = std::chrono::duration<double>(now - opened_).count();
  const std::string text = ProgressText(GatherScanProgress(wxGetApp().Document(), fraction, elapsed));
  // The line breaks before the files found, so that both halves fit.
  wxString label = wxString::FromUTF8(text.c_str());
  // Only the last "; " becomes the break: "a; b; c" turns into "a; b" above "c".
  const size_t cut = label.rfind(wxString("; "));
  if (cut != wxString::npos) label = label.Left(cut) + "\n" + label.Mid(cut + 2);
  // An unchanged label is left alone, which spares a needless repaint.
  if (progress_->GetLabel() != label) progress_->SetLabel(label);
}
