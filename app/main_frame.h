// CMainFrame: the main window: caption, menu, toolbar, status bar with the
// lock-key and clock panes, the found-file list, and the commands the frame
// routes (recover, save, copy, print, help, open disk image, scan again).
#pragma once

#include <wx/cmndata.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class COrvaneView;
class ProgramHelp;

class CMainFrame : public wxFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // The one main frame, or null before it exists and after it is gone.
  static CMainFrame* Instance();

  COrvaneView* View() const { return view_; }
  void SetMessagePane(const wxString& text);
  // Brings the status bar up to date (after a scan or a recovery).
  void UpdatePanes();

 private:
  void BuildMenu();
  void BuildToolBar();
  void BuildStatusBar();
  void BindCommands();
  void RestoreGeometry();
  void SaveGeometry();
  void OnClose(wxCloseEvent& event);
  void OnRecover(wxCommandEvent&);
  void OnSaveList(wxCommandEvent&);
  void OnCopyList(wxCommandEvent&);
  void OnCopySelected(wxCommandEvent&);
  void OnPrint(wxCommandEvent&);
  void OnPrintPreview(wxCommandEvent&);
  void OnPrintSetup(wxCommandEvent&);
  void OnHelpContents(wxCommandEvent&);
  void OnContextMenu(wxContextMenuEvent& event);
  void CopyText(const std::string& text);

  COrvaneView* view_ = nullptr;
  wxTimer clock_;
  bool menuOpen_ = false;
  wxPrintDialogData printData_;
  wxPageSetupDialogData pageSetup_;
  std::unique_ptr<ProgramHelp> help_;
};
