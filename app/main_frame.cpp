#include "app/main_frame.h"

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/dialogs.h"
#include "app/orvane_app.h"
#include "app/orvane_view.h"
#include "listview/list_text.h"
#include "listview/saved_list.h"
#include "recover/recover_commands.h"
#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "volume/checks.h"

namespace {

// Command numbers of the menu, the toolbar and the accelerators. wx takes menu
// ids below 0x7FFF only: a command's window id is its number minus 30000.
constexpr int CommandId(int command) { return command - 30000; }
enum : int {
  ID_RECOVER = CommandId(32771),
  ID_HELP_CONTENTS = CommandId(32774),
  ID_SCAN_AGAIN = CommandId(32775),
  ID_FILE_SAVE = CommandId(57603),
  ID_SAVE_LIST = CommandId(57604),
  ID_PRINT_SETUP = CommandId(57606),
  ID_PRINT = CommandId(57607),
  ID_PRINT_PREVIEW = CommandId(57609),
  ID_EDIT_COPY = CommandId(57634),
  ID_EDIT_CUT = CommandId(57635),
  ID_EDIT_PASTE = CommandId(57637),
  ID_EDIT_UNDO = CommandId(57643),
  ID_ABOUT = CommandId(57664),
  ID_EXIT = CommandId(57665),
  ID_VIEW_TOOLBAR = CommandId(59392),
  ID_VIEW_STATUS_BAR = CommandId(59393),
};

constexpr int kClockPane = 4;

CMainFrame* instance = nullptr;

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

}  // namespace

CMainFrame* CMainFrame::Instance() { return instance; }

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Varnholt\u00ae Quorvel Zevu\u2122"), wxDefaultPosition,
              wxSize(1000, 640)) {
  instance = this;
  BuildMenu();
  BuildToolBar();

  wxStatusBar* status = CreateStatusBar(5);
  const int widths[] = {-1, 50, 50, 50, 90};
  status->SetStatusWidths(5, widths);
  status->SetStatusText(Wx(LoadStringOr(59137, "CAP")), 1);
  status->SetStatusText(Wx(LoadStringOr(59138, "NUM")), 2);
  status->SetStatusText(Wx(LoadStringOr(59139, "SCRL")), 3);

  view_ = new COrvaneView(this);

  clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateClock(); });
  clock_.Start(1000);
  UpdateClock();

  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_MENU, &CMainFrame::OnRecover, this, ID_RECOVER);
  Bind(wxEVT_MENU, &CMainFrame::OnSaveList, this, ID_SAVE_LIST);
  Bind(wxEVT_MENU, &CMainFrame::OnCopyList, this, ID_EDIT_COPY);
  Bind(wxEVT_MENU, &CMainFrame::OnScanAgain, this, ID_SCAN_AGAIN);
  Bind(wxEVT_MENU, &CMainFrame::OnAbout, this, ID_ABOUT);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_EXIT);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    if (GetToolBar()) GetToolBar()->Show(e.IsChecked());
    SendSizeEvent();
  }, ID_VIEW_TOOLBAR);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    GetStatusBar()->Show(e.IsChecked());
    SendSizeEvent();
  }, ID_VIEW_STATUS_BAR);
  view_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    wxCommandEvent e;
    OnRecover(e);
  });
  // Commands that would load a volume wait until the running scan is over.
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(!wxGetApp().Scanning()); }, ID_RECOVER);
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(!wxGetApp().Scanning()); }, ID_SCAN_AGAIN);
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(wxGetApp().Document().foundFileList.size() > 0); }, ID_SAVE_LIST);
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(wxGetApp().Document().foundFileList.size() > 0); }, ID_EDIT_COPY);
  for (int disabled : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_PASTE, ID_PRINT, ID_PRINT_PREVIEW, ID_PRINT_SETUP,
                       ID_HELP_CONTENTS, ID_FILE_SAVE})
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(false); }, disabled);

  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'C', ID_EDIT_COPY},       {wxACCEL_CTRL, 'N', ID_SCAN_AGAIN},
      {wxACCEL_CTRL, 'P', ID_PRINT},           {wxACCEL_CTRL, 'S', ID_SAVE_LIST},
      {wxACCEL_CTRL, 'U', ID_RECOVER},         {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY},
      {wxACCEL_NORMAL, WXK_F1, ID_HELP_CONTENTS},
  };
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

CMainFrame::~CMainFrame() {
  clock_.Stop();
  if (instance == this) instance = nullptr;
}

void CMainFrame::BuildMenu() {
  auto* file = new wxMenu;
  file->Append(ID_RECOVER, "&Undelete file(s)...\tCtrl+U");
  file->Append(ID_SAVE_LIST, "&Save File List...\tCtrl+S");
  file->AppendSeparator();
  file->Append(ID_PRINT, "&Print...\tCtrl+P");
  file->Append(ID_PRINT_PREVIEW, "Print Pre&view");
  file->Append(ID_PRINT_SETUP, "P&rint Setup...");
  file->AppendSeparator();
  file->Append(ID_EXIT, "E&xit");
  auto* edit = new wxMenu;
  edit->Append(ID_EDIT_UNDO, "&Undo\tCtrl+Z");
  edit->AppendSeparator();
  edit->Append(ID_EDIT_CUT, "Cu&t\tCtrl+X");
  edit->Append(ID_EDIT_COPY, "&Copy\tCtrl+C");
  edit->Append(ID_EDIT_PASTE, "&Paste\tCtrl+V");
  auto* view = new wxMenu;
  view->AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar")->Check(true);
  view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar")->Check(true);
  auto* help = new wxMenu;
  help->Append(ID_HELP_CONTENTS, "Contents");
  help->AppendSeparator();
  help->Append(ID_ABOUT, "&About Orvane...");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);
}

void CMainFrame::BuildToolBar() {
  wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
  auto art = [](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR); };
  auto prompt = [](unsigned id, const char* fallback) {
    std::string text = LoadStringOr(id, fallback);
    size_t cut = text.find('\n');
    return Wx(cut == std::string::npos ? text : text.substr(cut + 1));
  };
  tools->AddTool(ID_RECOVER, "Undelete", art(wxART_UNDO), prompt(32771, "Recovers the selected file(s)"));
  tools->AddSeparator();
  tools->AddTool(ID_EXIT, "Exit", art(wxART_QUIT), "Exit");
  tools->AddSeparator();
  tools->AddTool(ID_SAVE_LIST, "Save list", art(wxART_FILE_SAVE), prompt(57604, "Save list"));
  tools->AddSeparator();
  tools->AddTool(ID_EDIT_COPY, "Copy", art(wxART_COPY), prompt(57634, "Copy the file list"));
  tools->AddTool(ID_PRINT, "Print", art(wxART_PRINT), "Print");
  tools->AddSeparator();
  tools->AddTool(ID_ABOUT, "About", art(wxART_HELP), "About");
  tools->Realize();
}

void CMainFrame::SetMessagePane(const wxString& text) {
  if (GetStatusBar()) GetStatusBar()->SetStatusText(text, 0);
}

void CMainFrame::UpdateClock() {
  wxStatusBar* status = GetStatusBar();
  if (!status) return;
  wxString now = wxDateTime::Now().Format("%X");
  wxClientDC dc(status);
  dc.SetFont(status->GetFont());
  int widths[] = {-1, 50, 50, 50, dc.GetTextExtent(now).GetWidth() + 24};
  status->SetStatusWidths(5, widths);
  status->SetStatusText(now, kClockPane);
  status->SetStatusText(Wx(wxGetApp().Document().statusText), 0);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  if (wxGetApp().Scanning() && event.CanVeto()) {
    // The running scan sees the request at its next pump, stops, and the
    // program then ends.
    wxGetApp().RequestQuit();
    event.Veto();
    return;
  }
  Destroy();
}

void CMainFrame::OnRecover(wxCommandEvent&) {
  if (wxGetApp().Scanning()) return;
  std::vector<int32_t> selected = view_->SelectedEntries();
  try {
    RecoverSelectedFiles(wxGetApp().Document(), selected);
  } catch (const FatalVolumeError& e) {
    EndWithFatalVolumeError(e);
  }
}

void CMainFrame::OnSaveList(wxCommandEvent&) {
  wxFileDialog dialog(this, "Save File List", Wx(DefaultRecoveryDirectory()), "FileList.txt",
                      "Text files (*.txt)|*.txt|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  SaveFileList(std::string(dialog.GetPath().utf8_str()), wxGetApp().Document().foundFileList);
}

void CMainFrame::OnCopyList(wxCommandEvent&) {
  std::string text;
  const FoundFileList& list = wxGetApp().Document().foundFileList;
  for (size_t i = 0; i < list.size(); ++i) text += FullPathText(list.fileDirArray[i], list.fileNameArray[i]) + "\n";
  wxClipboardLocker lock;
  if (!!lock) wxTheClipboard->SetData(new wxTextDataObject(Wx(text)));
}

void CMainFrame::OnScanAgain(wxCommandEvent&) {
  if (!wxGetApp().Scanning()) wxGetApp().ScanAgain();
}

void CMainFrame::OnAbout(wxCommandEvent&) { RunAboutBox(this); }
