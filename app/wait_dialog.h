// CWaitDialog: the modeless progress window of a scan. Its Cancel button (or
// Esc, or closing it) sets scanCancelled and nothing else: the scan that polls
// the flag ends and closes the dialog.
#pragma once

#include <wx/dialog.h>

#include <functional>

class wxGauge;
class wxStaticText;

class CWaitDialog : public wxDialog {
 public:
  explicit CWaitDialog(wxWindow* parent);

  // Called after scanCancelled was set (tests, or a frame that wants to know).
  std::function<void()> onCancel;

  void SetControlText(int controlId, const wxString& text);
  void SetRange(int low, int high);
  void SetStep(int step) { step_ = step; }
  void SetPos(int pos);
  void StepIt();

 private:
  void Cancel();
  void ShowPos();

  wxStaticText* text_ = nullptr;     // 1004
  wxGauge* gauge_ = nullptr;         // 1003
  wxStaticText* counter_ = nullptr;  // 1034
  int low_ = 0, high_ = 100, step_ = 10, pos_ = 0;
};
