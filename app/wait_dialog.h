// CWaitDialog: the modeless progress window of a scan. Its Cancel button (or
// Esc, or closing it) sets scanCancelled and nothing else: the scan that polls
// the flag ends and closes the dialog.
#pragma once

#include <wx/dialog.h>

#include <chrono>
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
  // The line of time spent and left, bytes read and files found, at most a
  // few times a second.
  void ShowProgressLine(bool force);

  wxStaticText* text_ = nullptr;     // 1004
  wxGauge* gauge_ = nullptr;         // 1003
  wxStaticText* counter_ = nullptr;  // 1034
  wxStaticText* progress_ = nullptr;
  int low_ = 0, high_ = 100, step_ = 10, pos_ = 0;
  bool wrapped_ = false;  // the bar went round: its position tells no share of the work
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_{};
};
