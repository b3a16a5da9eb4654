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
class ThumbnailGrid;
class wxPanel;
class wxStaticText;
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
  // A scan has ended: the status bar, and the start panel when it found nothing.
  void ScanEnded();

 private:
  void BuildMenu();
  void BuildToolBar();
  void BuildStatusBar();
  void BindCommands();
  void BuildStartPanel();
  void UpdateStartPanel();
  void RestoreGeometry();
  void SaveGeometry();
  void CorrectPlace();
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
  ThumbnailGrid* grid_ = nullptr;  // the picture rescue's thumbnails, in the list's place
  wxPanel* start_ = nullptr;  // how to begin, in the list's place while it is empty
  wxStaticText* startTitle_ = nullptr;
  wxStaticText* startText_ = nullptr;
  bool scansRun_ = false;
  wxTimer clock_;
  wxTimer place_;             // corrects the restored place once the window is shown
  wxPoint wantedClient_;      // where the client area is to stand on the screen
  wxPoint requested_;         // the position last asked of the window manager
  int placeTries_ = 0;
  bool menuOpen_ = false;
  wxPrintDialogData printData_;
  wxPageSetupDialogData pageSetup_;
  std::unique_ptr<ProgramHelp> help_;
};
