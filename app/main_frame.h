// CMainFrame: the main window: caption, menu, toolbar, status bar with the
// clock pane, the found-file list, and the commands the frame routes.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

class COrvaneView;

class CMainFrame : public wxFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The one main frame, or null before it exists and after it is gone.
  static CMainFrame* Instance();

  COrvaneView* View() const { return view_; }
  void SetMessagePane(const wxString& text);

 private:
  void BuildMenu();
  void BuildToolBar();
  void UpdateClock();
  void OnClose(wxCloseEvent& event);
  void OnRecover(wxCommandEvent&);
  void OnSaveList(wxCommandEvent&);
  void OnCopyList(wxCommandEvent&);
  void OnScanAgain(wxCommandEvent&);
  void OnAbout(wxCommandEvent&);

  COrvaneView* view_ = nullptr;
  wxTimer clock_;
};
