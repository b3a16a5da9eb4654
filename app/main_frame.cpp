/*
 * Runs the main window: menu, toolbar, status bar and the area that shows the found files.
 * Commands go to the application object, to the view, or to the copy, print and save methods here,
 * which read the document's list through FoundList. One sizer holds the view, the thumbnail grid
 * and the start panel, and UpdateStartPanel shows one of them at a time. UpdatePanes refreshes
 * that choice and the status bar; a one-second timer, selection changes and ScanEnded call it. The
 * constructor must create the view and grid before BindCommands, which binds to both.
 */
#include "app/main_frame.h"

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/printdlg.h>
#include <wx/statusbr.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>

#include "app/dialogs.h"
#include "app/help.h"
#include "app/list_printout.h"
#include "app/orvane_app.h"
#include "app/orvane_view.h"
#include "app/program_settings.h"
#include "app/thumbnail_grid.h"
#include "app/program_icon.h"
#include "listview/list_sort.h"
#include "listview/list_text.h"
#include "listview/print_layout.h"
#include "listview/saved_list.h"
#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "ui/human_size.h"
#include "ui/user_interface.h"

namespace {

// Command numbers of the menu, the toolbar and the accelerators. wx takes menu
// ids below 0x7FFF only: a command's window id is its number minus 30000.
constexpr int CommandId(int command) { return command - 30000; }
// Subtracting 30000 brings the numbers into range: 32771 becomes 2771 and 59393 becomes 29393. The
// sort ids run upward from ID_SORT_NAME, one per column, so no other command may take a number
// just above 32790.
enum : int {
  ID_RECOVER = CommandId(32771),
  ID_HELP_CONTENTS = CommandId(32774),
  ID_SCAN_AGAIN = CommandId(32775),
  ID_OPEN_IMAGE = CommandId(57601),
  ID_FILE_SAVE = CommandId(57603),
  ID_SAVE_LIST = CommandId(57604),
  ID_PRINT_SETUP = CommandId(57606),
  ID_PRINT = CommandId(57607),
  ID_PRINT_PREVIEW = CommandId(57609),
  ID_EDIT_COPY = CommandId(57634),
  ID_EDIT_CUT = CommandId(57635),
  ID_EDIT_PASTE = CommandId(57637),
  ID_SELECT_ALL = CommandId(57642),
  ID_EDIT_UNDO = CommandId(57643),
  ID_ABOUT = CommandId(57664),
  ID_EXIT = CommandId(57665),
  ID_VIEW_TOOLBAR = CommandId(59392),
  ID_VIEW_STATUS_BAR = CommandId(59393),
  ID_COPY_SELECTED = CommandId(32780),
  ID_NEW_SCAN = CommandId(32781),
  ID_VIEW_THUMBNAILS = CommandId(32782),
  ID_VIEW_DETAILS = CommandId(32783),
  ID_OPEN_SCAN = CommandId(32784),
  ID_SAVE_SCAN = CommandId(32785),
  ID_SORT_NAME = CommandId(32790),  // ... one for each column, in column order
};
constexpr int kLastSortId = ID_SORT_NAME + static_cast<int>(kListColumnCount) - 1;

enum Pane : int { kMessagePane = 0, kCapsPane = 1, kNumPane = 2, kScrollPane = 3, kClockPane = 4, kPaneCount = 5 };

// Set by the constructor and cleared by the destructor, so Instance() returns null when no main
// frame exists.
CMainFrame* instance = nullptr;

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// The status-bar prompt of a string-table command text ("prompt\ntooltip").
wxString Prompt(unsigned id, const char* fallback) {
  // Without a newline, find gives npos and substr returns the whole text. "Saves the list\nSave"
  // gives the prompt "Saves the list" here and "Save" in Tooltip.
  std::string text = LoadStringOr(id, fallback);
  return Wx(text.substr(0, text.find('\n')));
}
// Its tooltip.
wxString Tooltip(unsigned id, const char* fallback) {
  std::string text = LoadStringOr(id, fallback);
  size_t cut = text.find('\n');
  return Wx(cut == std::string::npos ? text : text.substr(cut + 1));
}

const FoundFileList& FoundList() { return wxGetApp().Document().foundFileList; }

// The message pane after a scan: what was found, what the temporary-location
// filter left out, whether the scan was stopped before its end or could not
// read some sectors, the selection.
wxString FoundCountText(const COrvaneDoc& doc, size_t found, long selected) {
  // The parts are independent and may appear together. Twelve files, one unreadable sector and one
  // selected row give "12 files found (partial: 1 sector could not be read), 1 selected".
  wxString text = Wx(GroupedCount(found)) + (found == 1 ? " file found" : " files found");
  if (doc.operation.lastScanOutcome == ScanOutcome::Cancelled) text += " (partial: the scan was cancelled)";
  if (doc.operation.unreadableSectors > 0)
    text += " (partial: " + Wx(GroupedCount(static_cast<uint64_t>(doc.operation.unreadableSectors))) +
            (doc.operation.unreadableSectors == 1 ? " sector" : " sectors") + " could not be read)";
  if (doc.operation.hiddenTemporaryFiles > 0)
    text += ", " + Wx(GroupedCount(doc.operation.hiddenTemporaryFiles)) + (doc.operation.hiddenTemporaryFiles == 1 ? " file in a temporary folder hidden" : " files in temporary folders hidden");
  if (selected > 0) text += ", " + Wx(GroupedCount(static_cast<uint64_t>(selected))) + " selected";
  return text;
}

// The one entry selected, when it is a picture whose data breaks: its name,
// condition and where it breaks.
wxString SelectedDamageText(const std::vector<int32_t>& selected) {
  const FoundFileList& list = FoundList();
  // The list's arrays are parallel, so one entry number indexes each of them. It is checked
  // against the current size before use; no selection, or several entries, gives an empty text.
  if (selected.size() != 1 || selected.front() < 0 || static_cast<size_t>(selected.front()) >= list.size()) return {};
  const auto i = static_cast<size_t>(selected.front());
  const std::string where = DamagedAtText(list.pictureDamagedAtArray[i], list.fileSizeArray[i]);
  if (where.empty()) return {};
  return ": " + Wx(list.fileNameArray[i]) + " " + Wx(ConditionText(list.conditionArray[i])) + ", " + Wx(where);
}

}  // namespace

CMainFrame* CMainFrame::Instance() { return instance; }

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Varnholt\u00ae Quorvel Zevu\u2122"), wxDefaultPosition,
              wxSize(1000, 640)),
      help_(std::make_unique<ProgramHelp>()) {
  instance = this;
  SetName("MainFrame");
  SetMinClientSize(wxSize(480, 320));
  SetIcon(ProgramIcon());
  BuildMenu();
  BuildToolBar();
  BuildStatusBar();
  view_ = new COrvaneView(this);
  grid_ = new ThumbnailGrid(this, wxGetApp().Document());
  grid_->Hide();
  view_->SetGrid(grid_);
  BuildStartPanel();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The three share one sizer with equal proportion; a hidden window takes no room, so the one
  // shown fills the frame.
  sizer->Add(view_, 1, wxEXPAND);
  sizer->Add(grid_, 1, wxEXPAND);
  sizer->Add(start_, 1, wxEXPAND);
  SetSizer(sizer);
  BindCommands();

  // Besides the clock, the tick keeps the lock-key panes and the text of a running scan current.
  clock_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdatePanes(); });
  clock_.Start(1000);
  UpdatePanes();

  // Margins are in millimetres, as wxPageSetupDialogData keeps them.
  pageSetup_.SetMarginTopLeft(wxPoint(15, 15));
  pageSetup_.SetMarginBottomRight(wxPoint(15, 15));

  // Comes after the menu, toolbar and status bar are in place, because the client size it sets
  // excludes them.
  RestoreGeometry();
}

// The window comes back where and as large as the user left it. Its client
// size is kept rather than its outer size: setting the client size also lets
// the window appear without first being laid out at a width of two pixels
// while the toolkit waits for the window manager's frame sizes.
void CMainFrame::RestoreGeometry() {
  wxConfigBase* config = wxConfigBase::Get();
  const wxRect screen = wxDisplay(0u).GetClientArea();
  // These values stay when there is no configuration or a key is missing, since Read then leaves
  // its target alone. An x or y of -1 means no saved position, and the window is centred.
  long width = 1000, height = 640, x = -1, y = -1, maximized = 0;
  if (config) {
    config->Read("/MainFrame/ClientWidth", &width);
    config->Read("/MainFrame/ClientHeight", &height);
    config->Read("/MainFrame/ClientX", &x);
    config->Read("/MainFrame/ClientY", &y);
    config->Read("/MainFrame/Maximized", &maximized);
  }
  // The upper bound is at least the lower one, which std::clamp requires, even on a screen
  // narrower than 480. A saved width of 2500 on a 1920-pixel screen becomes 1920.
  width = std::clamp<long>(width, 480, std::max(480, screen.width));
  height = std::clamp<long>(height, 320, std::max(320, screen.height));
  SetClientSize(static_cast<int>(width), static_cast<int>(height));
  // A saved position is used only while it still lies on the screen. What
  // is kept is where the client area stood on the screen: the window
  // manager's frame around it is known only once the window is shown, when
  // the place is corrected.
  if (x >= 0 && y >= 0 && screen.Contains(wxPoint(static_cast<int>(x) + 40, static_cast<int>(y) + 40))) {
    // The tested point lies 40 pixels inside the client area, so a window whose corner is barely
    // on the screen is centred instead: on a screen 1920 wide, x = 1900 gives 1940 and fails.
    // wantedClient_ is the fixed goal; requested_ is what Move is asked for and changes in
    // CorrectPlace.
    wantedClient_ = wxPoint(static_cast<int>(x), static_cast<int>(y));
    requested_ = wantedClient_;
    Move(requested_);
    placeTries_ = 0;
    place_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CorrectPlace(); });
    place_.StartOnce(150);
  } else {
    Centre();
  }
  // Done after size and place are set, so leaving the maximized state returns to them.
  if (maximized) Maximize();
}

// The window manager frames the window some time after it is shown: the
// place is looked at for two seconds and set right whenever it is off.
void CMainFrame::CorrectPlace() {
  if (IsMaximized() || !IsShown()) return;
  // If the goal and first request are (100, 100) and the window manager's border puts the client
  // area at (104, 128), the delta is (-4, -28) and the next request is (96, 72).
  const wxPoint delta = wantedClient_ - ClientToScreen(wxPoint(0, 0));
  // The position asked for moves by what is off: what the toolkit reports as
  // the window's position may already be the window manager's answer to it.
  if (delta != wxPoint(0, 0) && std::abs(delta.x) <= 400 && std::abs(delta.y) <= 400) {
    // An offset above 400 pixels on either axis does not get here and is left alone.
    requested_ += delta;
    Move(requested_);
  }
  // The first look comes after 150 ms and up to nine more follow at 200 ms, which makes 1950 ms in
  // all.
  if (++placeTries_ < 10) place_.StartOnce(200);
}

void CMainFrame::SaveGeometry() {
  wxConfigBase* config = wxConfigBase::Get();
  if (!config) return;
  config->Write("/MainFrame/Maximized", IsMaximized() ? 1L : 0L);
  // While maximized or minimized the client area does not show the normal size, so the values
  // saved earlier are kept and only the flag is written.
  if (!IsMaximized() && !IsIconized()) {
    const wxSize client = GetClientSize();
    const wxPoint where = ClientToScreen(wxPoint(0, 0));
    config->Write("/MainFrame/ClientWidth", static_cast<long>(client.x));
    config->Write("/MainFrame/ClientHeight", static_cast<long>(client.y));
    config->Write("/MainFrame/ClientX", static_cast<long>(where.x));
    config->Write("/MainFrame/ClientY", static_cast<long>(where.y));
  }
  FlushProgramSettings();
}

CMainFrame::~CMainFrame() {
  // Stopped first, so that no tick calls UpdatePanes on a frame being torn down.
  clock_.Stop();
  if (instance == this) instance = nullptr;
}

// Items carry ids, and BindCommands gives those ids their handlers and enabled state. The text
// after a tab is the shortcut.
void CMainFrame::BuildMenu() {
  auto* file = new wxMenu;
  file->Append(ID_NEW_SCAN, "&New Scan...\tCtrl+N", "Choose the scan method and the drive, then scan");
  file->Append(ID_SCAN_AGAIN, "Scan &Again\tF5", "Scan the same drive again with the same method");
  file->Append(ID_OPEN_IMAGE, "&Open Disk Image...\tCtrl+O", "Attach a disk image file or a disk device and scan it");
  file->AppendSeparator();
  file->Append(ID_OPEN_SCAN, "Open Scan R&esults...\tCtrl+Shift+O", "Show a saved scan's list again, to recover from it without scanning");
  file->Append(ID_SAVE_SCAN, "Save Scan Resul&ts...\tCtrl+Shift+S", "Save the list with what recovery needs, to open it again later");
  file->AppendSeparator();
  file->Append(ID_RECOVER, "&Undelete file(s)...\tCtrl+U", Prompt(32771, "Recovers the selected file(s)"));
  file->Append(ID_SAVE_LIST, "&Save File List...\tCtrl+S", Prompt(57604, "Saves the list of deleted files"));
  file->AppendSeparator();
  file->Append(ID_PRINT, "&Print...\tCtrl+P", "Print the list of found files");
  file->Append(ID_PRINT_PREVIEW, "Print Pre&view", "Show the printed pages of the list");
  file->Append(ID_PRINT_SETUP, "P&rint Setup...", "Choose the paper, its orientation and margins");
  file->AppendSeparator();
  file->Append(ID_EXIT, "E&xit", "Quit the program");
  auto* edit = new wxMenu;
  edit->Append(ID_EDIT_UNDO, "&Undo\tCtrl+Z", "Undo the last action");
  edit->AppendSeparator();
  edit->Append(ID_EDIT_CUT, "Cu&t\tCtrl+X", "Cut the selection to the Clipboard");
  edit->Append(ID_EDIT_COPY, "&Copy\tCtrl+C",
               "Copy the full paths of the selected files (of every file when none is selected)");
  edit->Append(ID_EDIT_PASTE, "&Paste\tCtrl+V", "Insert the Clipboard contents");
  edit->AppendSeparator();
  edit->Append(ID_SELECT_ALL, "Select &All\tCtrl+A", "Select every file in the list");
  auto* view = new wxMenu;
  view->AppendRadioItem(ID_VIEW_DETAILS, "&Details\tCtrl+1", "The list of found files with their details");
  view->AppendRadioItem(ID_VIEW_THUMBNAILS, "T&humbnails\tCtrl+2", "The rescued pictures as a grid of thumbnails");
  auto* sort = new wxMenu;
  // The order must be the column order: an item's id less ID_SORT_NAME is the column passed to
  // SortBy, so "&Size", third here, sorts column 2.
  const char* sortNames[kListColumnCount] = {"&Name", "&Directory", "&Size", "&Modified", "&Condition", "M&FT",
                                             "First C&luster"};
  for (int column = 0; column < kListColumnCount; ++column)
    sort->Append(ID_SORT_NAME + column, sortNames[column], "Sort the files as a click on the column heading does");
  view->AppendSubMenu(sort, "S&ort By", "Sort the files by one of the columns");
  view->AppendSeparator();
  view->AppendCheckItem(ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar")->Check(true);
  view->AppendCheckItem(ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar")->Check(true);
  auto* help = new wxMenu;
  help->Append(ID_HELP_CONTENTS, "Contents\tF1", "Open the help: scan methods, conditions, safe recovery");
  help->AppendSeparator();
  help->Append(ID_ABOUT, "&About Quorvel Zevu...", "Show the program's name, version and notices");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(edit, "&Edit");
  bar->Append(view, "&View");
  bar->Append(help, "&Help");
  SetMenuBar(bar);
}

// The tools reuse the menu's ids, and a tool click arrives as the same event type as a menu item,
// so the handlers in BindCommands serve both.
void CMainFrame::BuildToolBar() {
  wxToolBar* tools = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL);
  auto art = [](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR); };
  tools->AddTool(ID_NEW_SCAN, "New Scan", art(wxART_FIND), "New Scan: choose the scan method and the drive");
  tools->AddSeparator();
  tools->AddTool(ID_RECOVER, "Undelete", art(wxART_UNDO), Tooltip(32771, "Recovers the selected file(s)"));
  tools->AddSeparator();
  tools->AddTool(ID_EXIT, "Exit", art(wxART_QUIT), "Exit");
  tools->AddSeparator();
  tools->AddTool(ID_SAVE_LIST, "Save list", art(wxART_FILE_SAVE), Tooltip(57604, "Save list"));
  tools->AddSeparator();
  tools->AddTool(ID_EDIT_COPY, "Copy", art(wxART_COPY), Tooltip(57634, "Copy the file list"));
  tools->AddTool(ID_PRINT, "Print", art(wxART_PRINT), "Print");
  tools->AddSeparator();
  tools->AddTool(ID_ABOUT, "About", art(wxART_HELP), "About");
  // Tools show up only after Realize, so it follows the last AddTool.
  tools->Realize();
}

void CMainFrame::BuildStatusBar() {
  CreateStatusBar(kPaneCount);
  SetStatusBarPane(kMessagePane);  // menu prompts show in the message pane
}

// Connects the command ids to their work and to the rules for when they are enabled. Nothing sets
// the enabled state at the moment a scan starts or ends: the framework asks the update handlers
// for it repeatedly while idle, so they must stay cheap.
void CMainFrame::BindCommands() {
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_MENU, &CMainFrame::OnRecover, this, ID_RECOVER);
  Bind(wxEVT_MENU, &CMainFrame::OnSaveList, this, ID_SAVE_LIST);
  Bind(wxEVT_MENU, [](wxCommandEvent&) { wxGetApp().OpenScanResults(); }, ID_OPEN_SCAN);
  Bind(wxEVT_MENU, [](wxCommandEvent&) { wxGetApp().SaveScanResults(); }, ID_SAVE_SCAN);
  Bind(wxEVT_MENU, &CMainFrame::OnCopyList, this, ID_EDIT_COPY);
  Bind(wxEVT_MENU, &CMainFrame::OnCopySelected, this, ID_COPY_SELECTED);
  Bind(wxEVT_MENU, &CMainFrame::OnPrint, this, ID_PRINT);
  Bind(wxEVT_MENU, &CMainFrame::OnPrintPreview, this, ID_PRINT_PREVIEW);
  Bind(wxEVT_MENU, &CMainFrame::OnPrintSetup, this, ID_PRINT_SETUP);
  Bind(wxEVT_MENU, &CMainFrame::OnHelpContents, this, ID_HELP_CONTENTS);
  Bind(wxEVT_MENU, [](wxCommandEvent&) { wxGetApp().ScanAgain(); }, ID_SCAN_AGAIN);
  Bind(wxEVT_MENU, [](wxCommandEvent&) { wxGetApp().NewScan(); }, ID_NEW_SCAN);
  Bind(wxEVT_MENU, [](wxCommandEvent&) { wxGetApp().OpenDiskImage(); }, ID_OPEN_IMAGE);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    view_->SelectAll();
    UpdatePanes();
  }, ID_SELECT_ALL);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { RunAboutBox(this); }, ID_ABOUT);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_EXIT);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    // Showing or hiding the bar changes the client area; the size event makes the frame place its
    // contents again.
    if (GetToolBar()) GetToolBar()->Show(e.IsChecked());
    SendSizeEvent();
  }, ID_VIEW_TOOLBAR);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    GetStatusBar()->Show(e.IsChecked());
    SendSizeEvent();
  }, ID_VIEW_STATUS_BAR);
  // A double click or Enter on a row recovers the selection. OnRecover ignores its event, so an
  // empty one will do.
  view_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    wxCommandEvent e;
    OnRecover(e);
  });
  view_->Bind(wxEVT_CONTEXT_MENU, &CMainFrame::OnContextMenu, this);
  grid_->Bind(wxEVT_CONTEXT_MENU, &CMainFrame::OnContextMenu, this);
  grid_->onActivate = [this] {
    wxCommandEvent e;
    OnRecover(e);
  };
  grid_->onSelectionChanged = [this] { UpdatePanes(); };
  grid_->busy = [] { return wxGetApp().Busy(); };
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { view_->ShowDetails(); }, ID_VIEW_DETAILS);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) {
    view_->ShowThumbnails();
    grid_->SetFocus();
  }, ID_VIEW_THUMBNAILS);
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(!view_->Thumbnails()); }, ID_VIEW_DETAILS);
  // Thumbnails are the picture rescue's, and need the picture decoder.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    e.Enable(gdiplusAvailable && wxGetApp().Document().request.scanMethod == ScanMethod::PictureRescue);
    e.Check(view_->Thumbnails());
  }, ID_VIEW_THUMBNAILS);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) { view_->SortBy(e.GetId() - ID_SORT_NAME); }, ID_SORT_NAME,
       kLastSortId);
  // Sorting waits for a scan to end; unlike the idle rule below it tests Scanning(), not Busy().
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(FoundList().size() > 0 && !wxGetApp().Scanning()); },
       ID_SORT_NAME, kLastSortId);
  view_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { UpdatePanes(); e.Skip(); });
  view_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) { UpdatePanes(); e.Skip(); });
  // While a menu is open the framework writes item prompts into the message pane; menuOpen_ keeps
  // SetMessagePane and UpdatePanes from overwriting them.
  Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) { menuOpen_ = true; e.Skip(); });
  Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& e) {
    menuOpen_ = false;
    e.Skip();
  });

  // Commands that load a volume or change the list wait until the running
  // scan or recovery is over; the others need a list to work on.
  auto idle = [](wxUpdateUIEvent& e) { e.Enable(!wxGetApp().Busy()); };
  for (int id : {ID_RECOVER, ID_SCAN_AGAIN, ID_NEW_SCAN, ID_OPEN_IMAGE, ID_COPY_SELECTED})
    Bind(wxEVT_UPDATE_UI, idle, id);
  // Saving, copying and selecting need a list but stay enabled during a scan or recovery;
  // printing, below, also needs the program idle.
  auto haveList = [](wxUpdateUIEvent& e) { e.Enable(FoundList().size() > 0); };
  for (int id : {ID_SAVE_LIST, ID_EDIT_COPY, ID_SELECT_ALL}) Bind(wxEVT_UPDATE_UI, haveList, id);
  auto haveListIdle = [](wxUpdateUIEvent& e) { e.Enable(FoundList().size() > 0 && !wxGetApp().Busy()); };
  for (int id : {ID_PRINT, ID_PRINT_PREVIEW}) Bind(wxEVT_UPDATE_UI, haveListIdle, id);
  // The framework's own document commands have nothing to act on: the found
  // list is not a document the program edits.
  for (int disabled : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_PASTE, ID_FILE_SAVE})
    Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(false); }, disabled);

  // Besides the menu's shortcuts the table adds second keys that no menu label shows, such as
  // Ctrl+Insert for Copy and Alt+Backspace for Undo.
  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'A', ID_SELECT_ALL},        {wxACCEL_CTRL, 'C', ID_EDIT_COPY},
      {wxACCEL_CTRL, 'N', ID_NEW_SCAN},          {wxACCEL_CTRL, 'O', ID_OPEN_IMAGE},
      {wxACCEL_NORMAL, WXK_F5, ID_SCAN_AGAIN},
      {wxACCEL_CTRL, 'P', ID_PRINT},             {wxACCEL_CTRL, 'S', ID_SAVE_LIST},
      {wxACCEL_CTRL, 'U', ID_RECOVER},           {wxACCEL_CTRL, 'V', ID_EDIT_PASTE},
      {wxACCEL_CTRL, 'X', ID_EDIT_CUT},          {wxACCEL_CTRL, 'Z', ID_EDIT_UNDO},
      {wxACCEL_ALT, WXK_BACK, ID_EDIT_UNDO},     {wxACCEL_SHIFT, WXK_DELETE, ID_EDIT_CUT},
      {wxACCEL_CTRL, WXK_INSERT, ID_EDIT_COPY},  {wxACCEL_SHIFT, WXK_INSERT, ID_EDIT_PASTE},
      {wxACCEL_NORMAL, WXK_F1, ID_HELP_CONTENTS},
      {wxACCEL_CTRL, '1', ID_VIEW_DETAILS},      {wxACCEL_CTRL, '2', ID_VIEW_THUMBNAILS},
  };
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

void CMainFrame::SetMessagePane(const wxString& text) {
  if (GetStatusBar() && !menuOpen_) GetStatusBar()->SetStatusText(text, kMessagePane);
}

void CMainFrame::UpdatePanes() {
  wxStatusBar* status = GetStatusBar();
  if (!status) return;
  // Each pane is as wide as its text (the clock's also holds the size grip).
  wxClientDC dc(status);
  dc.SetFont(status->GetFont());
  const wxString now = wxDateTime::Now().Format("%X");
  auto width = [&](const wxString& text) { return dc.GetTextExtent(text).GetWidth() + 20; };
  // -1 lets the message pane take the room the others leave. The order must be that of the Pane
  // enum.
  const int widths[kPaneCount] = {-1, width(Wx(LoadStringOr(59137, "CAP"))), width(Wx(LoadStringOr(59138, "NUM"))),
                                  width(Wx(LoadStringOr(59139, "SCRL"))), width(now) + 24};
  status->SetStatusWidths(kPaneCount, widths);
  status->SetStatusText(now, kClockPane);
  // The lock keys' indicators show while the key is on.
  status->SetStatusText(wxGetKeyState(WXK_CAPITAL) ? Wx(LoadStringOr(59137, "CAP")) : wxString(), kCapsPane);
  status->SetStatusText(wxGetKeyState(WXK_NUMLOCK) ? Wx(LoadStringOr(59138, "NUM")) : wxString(), kNumPane);
  status->SetStatusText(wxGetKeyState(WXK_SCROLL) ? Wx(LoadStringOr(59139, "SCRL")) : wxString(), kScrollPane);
  // The message pane: the scan's own text while it runs, else the count; a
  // menu's prompts own it while a menu is open.
  UpdateStartPanel();
  // Below this point only the message pane is written; the clock, the lock keys and the start
  // panel are kept current even while a menu is open.
  if (menuOpen_) return;
  const COrvaneDoc& doc = wxGetApp().Document();
  if (wxGetApp().Scanning() && !doc.operation.statusText.empty())
    status->SetStatusText(Wx(doc.operation.statusText), kMessagePane);
  else
    status->SetStatusText(FoundCountText(doc, FoundList().size(), view_ ? view_->SelectedCount() : 0) +
                              (view_ && view_->SelectedCount() == 1 ? SelectedDamageText(view_->SelectedEntries())
                                                                     : wxString()),
                          kMessagePane);
}

// From now on the start panel reports on the last scan instead of explaining how to begin; nothing
// here sets scansRun_ back.
void CMainFrame::ScanEnded() { scansRun_ = true; UpdatePanes(); }

// Shown in the list's place while there is nothing to list: how to begin.
void CMainFrame::BuildStartPanel() {
  start_ = new wxPanel(this, wxID_ANY);
  start_->SetName("StartPanel");
  start_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  startTitle_ = new wxStaticText(start_, wxID_ANY, "No files to show yet");
  startTitle_->SetFont(startTitle_->GetFont().Scaled(1.4f).Bold());
  startText_ = new wxStaticText(start_, wxID_ANY, "");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // The buttons share the menu's ids, so the update handlers bound for these ids grey them while
  // the program is busy. Their clicks are button events, which the wxEVT_MENU bindings do not
  // catch, so they are bound separately below.
  auto* scan = new wxButton(start_, ID_NEW_SCAN, "&New Scan...");
  auto* open = new wxButton(start_, ID_OPEN_IMAGE, "Open Disk &Image...");
  buttons->Add(scan, 0, wxRIGHT, 10);
  buttons->Add(open, 0);
  // One share of the spare room goes above and two below, which puts the contents higher than the
  // middle.
  sizer->AddStretchSpacer(1);
  sizer->Add(startTitle_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 8);
  sizer->Add(startText_, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 24);
  sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 16);
  sizer->AddStretchSpacer(2);
  start_->SetSizer(sizer);
  scan->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { wxGetApp().NewScan(); });
  open->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { wxGetApp().OpenDiskImage(); });
  start_->Hide();
}

void CMainFrame::UpdateStartPanel() {
  if (!start_ || !view_) return;
  const COrvaneDoc& doc = wxGetApp().Document();
  // During a scan this is false even with no file found yet, so the list is shown and can fill up.
  const bool empty = FoundList().size() == 0 && !wxGetApp().Busy();
  wxString title, text;
  if (!scansRun_) {
    title = "No scan has run yet";
    text = "File > New Scan (Ctrl+N) asks for the scan method and the drive, then scans it.\n"
           "File > Open Disk Image (Ctrl+O) scans a disk image file or a disk device.";
  } else {
    title = doc.operation.lastScanOutcome == ScanOutcome::Cancelled ? "The scan was cancelled before it found a file"
                                                           : "The last scan found no files";
    text = "A volume that was formatted again may still hold its files: try the Cluster Scan.\n"
           "A camera's memory card: try Picture Rescue, which finds pictures by their contents.\n"
           "File > New Scan (Ctrl+N) chooses the method and the drive.";
    if (doc.operation.hiddenTemporaryFiles > 0)
      text += "\n" + Wx(GroupedCount(doc.operation.hiddenTemporaryFiles)) +
              " files in temporary folders were left out; clear \"Skip files in temp directories\" to see them.";
  }
  // This runs every second, so a label is set only when its text has changed, which avoids
  // needless redrawing.
  if (startTitle_->GetLabel() != title) startTitle_->SetLabel(title);
  if (startText_->GetLabel() != text) startText_->SetLabel(text);
  const bool grid = !empty && view_->Thumbnails();
  // Exactly one window is to be shown: panel, list or grid. When that is already so, returning
  // here also keeps the focus where the user put it; otherwise each timer tick would take it back.
  if (start_->IsShown() == empty && view_->IsShown() == (!empty && !grid) && grid_->IsShown() == grid) return;
  start_->Show(empty);
  view_->Show(!empty && !grid);
  grid_->Show(grid);
  Layout();
  // The keys go to what is shown.
  if (empty) start_->SetFocus();
  else if (grid) grid_->SetFocus();
  else view_->SetFocus();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed goes on to save and destroy even while busy.
  if (wxGetApp().Busy() && event.CanVeto()) {
    // The running scan or recovery sees the request at its next pump, stops,
    // and the program then ends.
    wxGetApp().RequestQuit();
    event.Veto();
    return;
  }
  // Saved first, while the window still has its size and place.
  SaveGeometry();
  Destroy();
}

// SelectedEntries gives entry numbers of the found list, not screen rows, so the sort order does
// not change which files are meant.
void CMainFrame::OnRecover(wxCommandEvent&) { wxGetApp().RecoverSelected(view_->SelectedEntries()); }

void CMainFrame::OnSaveList(wxCommandEvent&) {
  wxFileDialog dialog(this, "Save File List", Wx(ExpandHomeDirectory("~")), wxEmptyString,
                      "Text Files (*.txt)|*.txt|All Files (*.*)|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return;
  wxString path = dialog.GetPath();
  // The default extension, as the dialog's first choice promises.
  if (dialog.GetFilterIndex() == 0 && wxFileName(path).GetExt().empty()) path += ".txt";
  SaveFileList(std::string(path.utf8_str()), FoundList());
}

void CMainFrame::CopyText(const std::string& text) {
  // The locker opens the clipboard and closes it again when the function returns, whichever way it
  // does; it tests false when opening failed.
  wxClipboardLocker lock;
  if (!lock) {
    AppMessageBox(MSG_CLIPBOARD_OPEN_FAILED, "Cannot open the Clipboard", MB_OK | MB_SETFOREGROUND);
    return;
  }
  wxTheClipboard->Clear();
  // SetData takes ownership of the data object, so it is not deleted here.
  if (!wxTheClipboard->SetData(new wxTextDataObject(Wx(text))))
    AppMessageBox(MSG_CLIPBOARD_SET_FAILED, "Unable to set Clipboard data", MB_OK | MB_SETFOREGROUND);
}

void CMainFrame::OnCopyList(wxCommandEvent& event) {
  // The selected rows, as the context menu's Copy gives them; with nothing
  // selected, every entry in the order found. Each full path ends in CR LF.
  if (view_ && view_->SelectedCount() > 0) {
    OnCopySelected(event);
    return;
  }
  std::string text;
  const FoundFileList& list = FoundList();
  for (size_t i = 0; i < list.size(); ++i) text += FullPathText(list.fileDirArray[i], list.fileNameArray[i]) + "\r\n";
  CopyText(text);
}

void CMainFrame::OnCopySelected(wxCommandEvent&) {
  // The selected rows in the order shown.
  const FoundFileList& list = FoundList();
  std::string text;
  for (int32_t e : view_->SelectedEntries()) {
    const size_t i = static_cast<size_t>(e);
    text += FullPathText(list.fileDirArray[i], list.fileNameArray[i]) + "\r\n";
  }
  CopyText(text);
}

void CMainFrame::OnContextMenu(wxContextMenuEvent& event) {
  // The menu pops up over whichever view is showing, so the mouse position is turned into that
  // window's coordinates. A menu opened from the keyboard has no position and appears at the
  // window's top left corner.
  wxWindow* over = view_->Thumbnails() ? static_cast<wxWindow*>(grid_) : static_cast<wxWindow*>(view_);
  wxPoint where = event.GetPosition();
  where = where == wxDefaultPosition ? wxPoint(0, 0) : over->ScreenToClient(where);
  // A right click on a row that is not selected selects just that row (the
  // grid does so itself when the button goes down).
  if (!view_->Thumbnails()) {
    int flags = 0;
    const long row = view_->HitTest(where, flags);
    // A row that is already selected keeps the whole selection, so the menu can act on several
    // files. HitTest gives a negative row outside the rows.
    if (row >= 0 && !(view_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) {
      // Item -1 addresses the rows together, which clears the selection before the one row is set.
      view_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
      view_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                          wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
  }
  if (view_->SelectedCount() == 0) return;
  wxMenu menu;
  menu.Append(ID_RECOVER, "&Undelete file(s)...\tCtrl+U", Prompt(32771, "Recovers the selected file(s)"));
  menu.Append(ID_COPY_SELECTED, "&Copy", "Copy the full paths of the selected files to the Clipboard");
  menu.Enable(ID_RECOVER, !wxGetApp().Busy());
  menu.Enable(ID_COPY_SELECTED, !wxGetApp().Busy());
  // PopupMenu returns after the menu has closed, so the local menu lives long enough. Its commands
  // travel up to this frame and use the bindings of BindCommands.
  over->PopupMenu(&menu, where);
}

void CMainFrame::OnPrint(wxCommandEvent&) {
  if (FoundList().size() == 0 || wxGetApp().Busy()) return;
  wxPrinter printer(&printData_);
  CListPrintout printout(FoundList(), &pageSetup_);
  if (printer.Print(this, &printout, true)) {
    // Keeps the printer and options chosen in the dialog for the next print, preview and setup.
    printData_ = printer.GetPrintDialogData();
  } else if (wxPrinter::GetLastError() == wxPRINTER_ERROR) {
    AppMessageBox(MSG_PRINT_FAILED, "The list could not be printed. Check that a printer is set up and ready.",
                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
}

void CMainFrame::OnPrintPreview(wxCommandEvent&) {
  if (FoundList().size() == 0 || wxGetApp().Busy()) return;
  // One printout draws the preview and the other serves its Print button. The preview owns both,
  // so deleting it on failure frees them too.
  auto* preview = new wxPrintPreview(new CListPrintout(FoundList(), &pageSetup_),
                                     new CListPrintout(FoundList(), &pageSetup_), &printData_);
  if (!preview->IsOk()) {
    delete preview;
    AppMessageBox(MSG_PREVIEW_FAILED, "The print preview could not be made. Check that a printer is set up.",
                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    return;
  }
  // The frame takes over the preview and frees it when closed. Initialize must run before Show; it
  // creates the canvas and the control bar.
  auto* frame = new wxPreviewFrame(preview, this, "Print Preview - Quorvel Zevu");
  frame->Initialize();
  // Sized by its client area, so that it appears at its size at once.
  const wxRect screen = wxDisplay(0u).GetClientArea();
  frame->SetClientSize(std::min(820, screen.width - 40), std::min(1000, screen.height - 60));
  // Whole pages at first, as large as the window lets them be.
  int widthMM = 0, heightMM = 0;
  preview->GetPrintout()->GetPageSizeMM(&widthMM, &heightMM);
  const wxSize ppi = wxGetDisplayPPI();
  const wxSize room = frame->GetClientSize() - wxSize(40, 110);  // the control bar and the margins around the page
  if (widthMM > 0 && heightMM > 0 && ppi.x > 0 && ppi.y > 0) {
    // A page's size in pixels is millimetres / 25.4 * ppi. For A4 (210 x 297 mm) at 96 ppi that is
    // about 794 x 1123; with room for 780 x 890 the ratios are 0.98 and 0.79, so fit is about 79
    // and the zoom becomes 75.
    const double fit = 100.0 * std::min(room.x / (widthMM / 25.4 * ppi.x), room.y / (heightMM / 25.4 * ppi.y));
    // The zoom choices the preview's control bar offers.
    int zoom = 10;
    // The steps rise, so the last one that fits remains; if even 10 is too large, 10 is used.
    for (int step : {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 110, 120, 150, 200})
      if (step <= fit) zoom = step;
    preview->SetZoom(zoom);
  }
  frame->CentreOnParent();
  frame->Show();
}

void CMainFrame::OnPrintSetup(wxCommandEvent&) {
  // printData_ and pageSetup_ each hold print data. It is copied in before the dialog and back
  // after OK, so printing, preview and setup agree on paper and orientation.
  pageSetup_.SetPrintData(printData_.GetPrintData());
  wxPageSetupDialog dialog(this, &pageSetup_);
  if (dialog.ShowModal() != wxID_OK) return;
  pageSetup_ = dialog.GetPageSetupDialogData();
  printData_.SetPrintData(pageSetup_.GetPrintData());
}

// The book is looked for on first use, so a missing one is reported here and not at start-up.
void CMainFrame::OnHelpContents(wxCommandEvent&) { help_->ShowContents(this); }
