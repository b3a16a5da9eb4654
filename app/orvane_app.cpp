/*
 * Starts the recovery program, owns the application object and runs the commands that fill, load,
 * save or recover the found-file list. Control goes from main through wxEntry to OnInit, which
 * sets up settings, drives and the window and then runs the first scan itself, before the main
 * loop begins. The methods share one document: the questions write its request, CompilePattern
 * prepares the name pattern from it, and RunScan reads it, so they must run in that order. The
 * commands return at once while Busy() holds, and those that scan or recover end by carrying out a
 * quit requested meanwhile.
 */
#include "app/orvane_app.h"

#include <wx/clipbrd.h>
#include <wx/config.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/version.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>

#include "app/dialogs.h"
#include "app/main_frame.h"
#include "app/orvane_view.h"
#include "app/program_settings.h"
#include "app/splash_window.h"
#include "app/wx_user_interface.h"
#include "listview/json_lines.h"
#include "listview/recovery_manifest.h"
#include "listview/saved_scan.h"
#include "recover/recover_commands.h"
#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "scan/scan_methods.h"
#include "thumbnail/thumbnail_worker.h"
#include "scan/command_line.h"
#include "scan/library_versions.h"
#include "scan/own_file_system.h"
#include "volume/checks.h"
#include "volume/populated_memory.h"
#include "volume/system_services.h"

// The drive root that AskDriveAndPattern uses without asking; empty means the user is asked.
// OnInit fills it from the arguments and NewScan replaces it.
std::string commandLineDrive;

namespace {

// Start-up refused the drive argument: the program ends with status 2.
bool startupRefused = false;

// Built on the first call rather than at program load, so it does not depend on the order in which
// other files' globals are initialised.
COrvaneDoc& TheDocument() {
  static COrvaneDoc document;
  return document;
}

}  // namespace

// The macro leaves out wx's own main because the one at the end must do some work before the
// toolkit starts.
wxIMPLEMENT_APP_NO_MAIN(COrvaneApp);

COrvaneDoc& COrvaneApp::Document() { return TheDocument(); }

bool COrvaneApp::OnInit() {
  // The user's locale for case folding and dates; numbers keep the C form.
  std::setlocale(LC_ALL, "");
  // Must follow the LC_ALL call, which sets the numeric category too. In a locale with a decimal
  // comma, printf would otherwise write 1,5 where 1.5 is meant.
  std::setlocale(LC_NUMERIC, "C");
  ui_ = new WxInterface();

  // The window settings live under the vendor "Varnholt"
  // (~/.config/Varnholt/Quorvel Zevu.conf).
  SetVendorName("Varnholt");
  // Both names must be set before OpenProgramSettings, which is handed GetAppName().
  SetAppName(wxString::FromUTF8(LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu").c_str()));
  wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
  OpenProgramSettings("Varnholt", std::string(GetAppName().utf8_str()));

  // The drive table, then the drive argument (switches have no effect; the last
  // other argument counts; a path is attached to the next free letter).
  // A device the user may not open is asked of the disk service, which lets
  // the desktop ask for authorisation.
  drives_.AskDiskService(true);
  UseOwnFileSystemTests(drives_);
  drives_.AddMachineDrives();
  // The document borrows the table; the application keeps ownership. The pointer has to be in
  // place before the first scan.
  Document().operation.drives = &drives_;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i].utf8_str());
  if (!ResolveCommandLineDrive(args, drives_, &commandLineDrive)) {
    // Returning false makes wxEntry end without a main loop and with a status of its own, so this
    // flag tells main why.
    startupRefused = true;
    return false;
  }

  // The program's own pictures (splash, icon) are PNGs compiled into it; no
  // picture from a volume is ever decoded here.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // The imaging library is the thumbnail worker: available when one starts.
  {
    // Started as a trial: the worker goes away at the end of the block and just the result is
    // kept. RunScan reads it to decide whether the scan gets a thumbnail list.
    ThumbnailWorker worker;
    std::string error;
    gdiplusAvailable = worker.Start(error);
  }

  CSplashWnd::EnableSplash(true);
  // Not deleted here: a wx top-level window destroys itself when it is closed.
  auto* frame = new CMainFrame();
  SetTopWindow(frame);
  frame->Show();
  CSplashWnd::ShowSplash(frame);
  // Paints at once, since the main loop that would deliver the paint events is not running yet.
  frame->Update();

  COrvaneDoc& doc = Document();
  doc.request.driveRoot = commandLineDrive;
  if (doc.request.driveRoot.empty()) {
    for (int i = 0; i < 18; ++i) {  // 1.8 s, with the window kept painted
      wxMilliSleep(100);
      // Stands in for the main loop, which starts after OnInit returns. The argument true makes a
      // nested call return quietly instead of asserting.
      Yield(true);
    }
    // A cancelled question still returns true: the window stays open without a scan, whereas false
    // would end the program.
    if (!AskScanMethod()) return true;
    if (!AskDriveAndPattern()) return true;
  }
  CompilePattern();
  ScanAndOffer();
  CloseIfQuitRequested();
  return true;
}

int COrvaneApp::OnExit() {
  // What was copied stays on the clipboard after the program ends, where a
  // clipboard manager takes it.
  if (wxTheClipboard) wxTheClipboard->Flush();
  CloseProgramSettings();
  delete ui_;
  // RequestQuit and CloseIfQuitRequested test this pointer, so a late call does nothing.
  ui_ = nullptr;
  return wxApp::OnExit();
}

// wx passes events through here before any window sees them. Event_Processed stops one that the
// splash window claims; Event_Skip lets the rest take their normal way.
int COrvaneApp::FilterEvent(wxEvent& event) {
  if (CSplashWnd::PreTranslate(event)) return Event_Processed;
  return Event_Skip;
}

// Replaces wx's assertion dialog with a line on stderr, after which the program carries on. The
// temporary buffers live until the whole call ends, so the data() pointers stay valid while
// fprintf reads them.
void COrvaneApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                  const wxChar* msg) {
  std::fprintf(stderr, "quorvel: wx assertion failed: %s(%d) in %s: %s %s\n", wxString(file).utf8_str().data(), line,
               wxString(func).utf8_str().data(), wxString(cond).utf8_str().data(), wxString(msg).utf8_str().data());
}

// Does not return, so the handlers that call it need no clean-up after the call. Status 1 keeps
// this ending apart from the 2 of a refused drive argument.
void EndWithFatalVolumeError(const FatalVolumeError& error) {
  ShowFatalVolumeError(error);
  std::fflush(nullptr);
  std::exit(1);
}

// wx calls this while an exception is being handled, so the bare throw raises that exception again
// and lets its type be examined. For other types the base class decides whether the main loop goes
// on.
bool COrvaneApp::OnExceptionInMainLoop() {
  try {
    throw;
  } catch (const FatalVolumeError& e) {
    EndWithFatalVolumeError(e);
  } catch (...) {
    return wxApp::OnExceptionInMainLoop();
  }
}

// Closes nothing itself; the window goes when the running command reaches CloseIfQuitRequested.
void COrvaneApp::RequestQuit() {
  if (ui_) ui_->RequestQuit();
}

// Call this last in a command, once the frame is no longer needed. Close(true) tells the window
// that the close cannot be vetoed.
void COrvaneApp::CloseIfQuitRequested() {
  if (ui_ && ui_->QuitRequested())
    if (CMainFrame* frame = CMainFrame::Instance()) frame->Close(true);
}

// Cancelling returns false and leaves the previous method in the request.
bool COrvaneApp::AskScanMethod() {
  std::optional<ScanMethod> method = UI().AskScanMethod();
  if (!method) return false;
  Document().request.scanMethod = *method;
  return true;
}

// Returns false just when the user cancels the dialog. With a drive in commandLineDrive there is
// no dialog, and the pattern and the temporary-file choice stay as they were. The root is
// overwritten first, so after a cancel it is empty, not the drive of the last scan.
bool COrvaneApp::AskDriveAndPattern() {
  COrvaneDoc& doc = Document();
  doc.request.driveRoot = commandLineDrive;
  if (!doc.request.driveRoot.empty()) return true;
  try {
    std::optional<ChooseDriveAnswer> answer = UI().AskChooseDrive(doc.request.scanMethod);
    if (!answer) return false;
    doc.request.filePattern = answer->pattern;
    doc.request.skipTempFiles = answer->skipTemp;
    doc.request.driveRoot = answer->driveRoot;
  } catch (const std::exception&) {
    UI().MessageBox(MSG_CHOOSE_DRIVE_ERROR, "Error on choose drive dialog", LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu"), MB_OK);
  }
  return true;
}

// Call after any change to filePattern and before RunScan: the compiled pattern is a separate
// field and does not follow the text by itself.
void COrvaneApp::CompilePattern() {
  if (!Document().request.namePattern.Compile(Document().request.filePattern))
    OwnerlessMessageBox(MSG_REGCOMP_FAILED, "Regcomp failed", "Fatal error", MB_OK | MB_SETFOREGROUND);
}

void COrvaneApp::RunScan() {
  // A method this build cannot run is never kept: the scan falls back to
  // the deleted-file scan.
  if (!ScanMethodAvailable(Document().request.scanMethod)) Document().request.scanMethod = ScanMethod::DeletedFiles;
  CMainFrame* frame = CMainFrame::Instance();
  COrvaneView* view = frame ? frame->View() : nullptr;
  // Null, meaning no thumbnails, unless there is both a view to hold them and a worker that
  // started.
  Document().operation.thumbnails = view && gdiplusAvailable ? view->ThumbnailImages() : nullptr;
  // Exceptions derived from std::exception are caught below, so the flag is lowered after a failed
  // scan too.
  scanning_ = true;
  try {
    ScanDrives(Document(), view);
  } catch (const FatalVolumeError& e) {
    EndWithFatalVolumeError(e);
  } catch (const std::exception& e) {
    AppMessageBox(IDS_SCAN_EXCEPTION, LoadStringOr(IDS_SCAN_EXCEPTION, "Hit an exception scanning that drive.. Scan stopped") + "\r\n" +
                      e.what(),
                  MB_OK | MB_SETFOREGROUND);
  }
  scanning_ = false;
  if (view) view->Refresh();
  // Reached after a caught failure as well, so the frame also learns of a scan that stopped early.
  if (frame) frame->ScanEnded();
}

void COrvaneApp::ScanAndOffer() {
  RunScan();
  OfferOtherMethods();
}

// Makes its offer after a deleted-file scan that completed with an empty list and no quit request.
// Choosing Cluster Scan, for example, sets that method and runs it; the next pass sees a method
// other than DeletedFiles and returns, whatever was found.
void COrvaneApp::OfferOtherMethods() {
  COrvaneDoc& doc = Document();
  for (;;) {
    if (doc.request.scanMethod != ScanMethod::DeletedFiles || doc.foundFileList.size() != 0 ||
        doc.operation.lastScanOutcome != ScanOutcome::Completed || (ui_ && ui_->QuitRequested()))
      return;
    // The first two characters are the letter and colon, so a root of "E:\" is shown as "E:".
    const wxString where = doc.request.driveRoot.empty() ? wxString("the hard drives")
                                                 : wxString::FromUTF8(doc.request.driveRoot.substr(0, 2).c_str());
    wxMessageDialog offer(
        CMainFrame::Instance(),
        "The deleted-file scan found no files on " + where +
            ".\n\nAfter a format the old files may still be found by the Cluster Scan, which reads every cluster "
            "for the records and folders the format left behind.\nOn a camera's memory card, Picture Rescue finds "
            "the pictures by their contents.",
        "No Deleted Files Found", wxYES_NO | wxCANCEL | wxCANCEL_DEFAULT | wxICON_INFORMATION | wxCENTRE);
    offer.SetYesNoCancelLabels("&Cluster Scan", "&Picture Rescue", "&Close");
    const int answer = offer.ShowModal();
    // Close and the Escape key both give wxID_CANCEL, which ends the offer. Yes stands for Cluster
    // Scan and No for Picture Rescue, as labelled above.
    if (answer != wxID_YES && answer != wxID_NO) return;
    const ScanMethod method = answer == wxID_YES ? ScanMethod::ClusterScan : ScanMethod::PictureRescue;
    // Checked before the request changes, because RunScan would turn an unavailable method back
    // into DeletedFiles and this loop would make the same offer again.
    if (!ScanMethodAvailable(method)) return;
    doc.request.scanMethod = method;
    // Those scans read one drive: "All hard drives" asks which.
    if (doc.request.driveRoot.empty() && !AskDriveAndPattern()) return;
    // A true answer can still leave the root empty, and these methods need one drive.
    if (doc.request.driveRoot.empty()) return;
    CompilePattern();
    RunScan();
    // Only a deleted-file scan leads here again.
  }
}

// Keeps the scan method. When commandLineDrive is set, AskDriveAndPattern puts that drive back
// without a question; otherwise the user chooses again.
void COrvaneApp::ScanAgain() {
  if (Busy()) return;
  Document().request.driveRoot.clear();
  if (!AskDriveAndPattern()) return;
  CompilePattern();
  ScanAndOffer();
  CloseIfQuitRequested();
}

// Opens the drive dialog directly, since AskDriveAndPattern would skip it once a drive is set. The
// method is stored before the dialog opens, so cancelling there keeps the new method with the old
// drive and pattern.
void COrvaneApp::NewScan() {
  if (Busy()) return;
  if (!AskScanMethod()) return;
  COrvaneDoc& doc = Document();
  const char letter = commandLineDrive.empty() ? 0 : commandLineDrive[0];
  std::optional<ChooseDriveAnswer> answer = RunChooseDrive(CMainFrame::Instance(), drives_, doc.request.scanMethod, letter);
  if (!answer) return;
  doc.request.filePattern = answer->pattern;
  doc.request.skipTempFiles = answer->skipTemp;
  doc.request.driveRoot = answer->driveRoot;
  // The drive chosen here is the one Scan Again scans from now on.
  commandLineDrive = doc.request.driveRoot;
  CompilePattern();
  ScanAndOffer();
  CloseIfQuitRequested();
}

// Scans with the method already in the request. The image's drive is not stored in
// commandLineDrive, so Scan Again does not return to it by itself.
void COrvaneApp::OpenDiskImage() {
  if (Busy()) return;
  CMainFrame* frame = CMainFrame::Instance();
  const char letter = AskDiskImage(frame, drives_);
  if (letter == 0) return;
  COrvaneDoc& doc = Document();
  std::optional<ChooseDriveAnswer> answer = RunChooseDrive(frame, drives_, doc.request.scanMethod, letter);
  if (!answer) return;
  doc.request.filePattern = answer->pattern;
  doc.request.skipTempFiles = answer->skipTemp;
  doc.request.driveRoot = answer->driveRoot;
  CompilePattern();
  ScanAndOffer();
  CloseIfQuitRequested();
}

namespace {
// The conversion gives an empty string when the bytes are not valid UTF-8.
wxString PathText(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
}  // namespace

void COrvaneApp::OpenScanResults() {
  if (Busy()) return;
  CMainFrame* frame = CMainFrame::Instance();
  wxFileDialog dialog(frame, "Open Scan Results", PathText(ExpandHomeDirectory("~")), wxEmptyString,
                      "Scan Results (*.json)|*.json|All Files (*.*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string path(dialog.GetPath().utf8_str());
  std::string error;
  // Loaded in full before the document is touched, so an unusable file leaves the current list as
  // it was.
  std::optional<SavedScan> saved = LoadSavedScan(path, &error);
  if (!saved) {
    AppMessageBox(MSG_SAVED_SCAN_PROBLEM, "The scan results " + path + " cannot be used: " + error,
                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    return;
  }
  // Each volume's source attached again (a source already known keeps its letter).
  std::map<char, char> letters;
  std::string missing;
  for (const auto& [letter, volume] : saved->volumes) {
    // Zero means the volume has no usable source now. If saved volume E is attached as G, letters
    // maps E to G; a volume that yields 0 gets no entry and is named in the message instead.
    const char now = volume.source.empty() ? 0 : drives_.Attach(volume.source);
    if (now)
      letters[letter] = now;
    else
      missing += "\n" + std::string(1, letter) + ": " + volume.identity.Describe() +
                 (volume.source.empty() ? "" : " (" + volume.source + ")");
  }
  COrvaneDoc& doc = Document();
  doc.request.listStyle = 1;
  COrvaneView* view = frame ? frame->View() : nullptr;
  // Moves the saved scan away, so the loop over its volumes has to come first.
  UseSavedScan(doc, std::move(*saved), letters);
  if (view) {
    view->SetItemCount(static_cast<int32_t>(doc.foundFileList.size()), 0);
    view->Refresh();
  }
  if (frame) frame->ScanEnded();
  if (!missing.empty())
    AppMessageBox(MSG_SAVED_SCAN_PROBLEM,
                  "The list is shown, but the files of these volumes cannot be recovered: their sources were not "
                  "found." + missing,
                  MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void COrvaneApp::SaveScanResults() {
  if (Busy()) return;
  CMainFrame* frame = CMainFrame::Instance();
  wxFileDialog dialog(frame, "Save Scan Results", PathText(ExpandHomeDirectory("~")), "scan.json",
                      "Scan Results (*.json)|*.json|All Files (*.*)|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return;
  wxString chosen = dialog.GetPath();
  // Index 0 is the JSON filter: "scan" becomes "scan.json", while "scan.txt" and names typed under
  // All Files stay as they are.
  if (dialog.GetFilterIndex() == 0 && wxFileName(chosen).GetExt().empty()) chosen += ".json";
  const std::string path(chosen.utf8_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  JsonLines lines(&Document());
  const FoundFileList& list = Document().foundFileList;
  for (size_t i = 0; i < list.size() && out; ++i) out << lines.Line(list, i);
  // Closing writes out what is still buffered, so the stream is tested afterwards; a disk that
  // fills up at the very end is then noticed. The same test covers a file that could not be
  // opened.
  out.close();
  if (!out) AppMessageBox(IDS_CANNOT_OPEN_FILE, MB_SETFOREGROUND);
}

void COrvaneApp::RecoverSelected(const std::vector<int32_t>& selected) {
  if (Busy()) return;
  recovering_ = true;
  try {
    RecoveryCounts counts;
    RecoverSelectedFiles(Document(), selected, &counts);
    // The manifest, when the user ticked it in the destination dialog.
    if (Document().request.writeManifest && counts.attempted > 0) {
      std::string problem;
      // A failure here is reported on its own and leaves the recovered files in place.
      if (!WriteRecoveryManifest(Document(), counts, &problem))
        AppMessageBox(MSG_MANIFEST_PROBLEM,
                      "The recovery manifest recovery.json could not be written in " + counts.destination + ": " +
                          problem,
                      MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    }
  } catch (const FatalVolumeError& e) {
    EndWithFatalVolumeError(e);
  } catch (const std::exception& e) {
    AppMessageBox(IDS_NOT_RECOVERED, LoadString(IDS_NOT_RECOVERED) + "\n" + e.what(), MB_OK | MB_SETFOREGROUND);
  }
  recovering_ = false;
  if (CMainFrame* frame = CMainFrame::Instance()) {
    // A file recovered with unreadable parts is "Damaged" now: every row is redrawn.
    if (COrvaneView* view = frame->View())
      view->SetItemCount(static_cast<int32_t>(Document().foundFileList.size()), 0);
    frame->UpdatePanes();
  }
  CloseIfQuitRequested();
}

// The version is printed when --version is the sole argument; with anything beside it the normal
// start-up runs.
int main(int argc, char** argv) {
  // Answered before the toolkit starts, so it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // wx's version as built against: asking the library needs it started.
    std::printf("quorvel %s\n%s, wxWidgets %d.%d.%d\n", QUORVEL_VERSION, LibraryVersions().c_str(), wxMAJOR_VERSION,
                wxMINOR_VERSION, wxRELEASE_NUMBER);
    return 0;
  }
  PrepareLargeHeap();
  int status = wxEntry(argc, argv);
  // The flag overrides the toolkit's status, so a refused drive gives 2 whatever wxEntry returned.
  return startupRefused ? 2 : status;
}
