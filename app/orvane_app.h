// COrvaneApp: start-up of the desktop program, the document, and the scans it
// starts (the first one before the message loop, later ones by "Scan again").
#pragma once

#include <wx/app.h>

#include <string>

class COrvaneDoc;
class FatalVolumeError;
class WxInterface;

// Shows the box of a fatal volume error and ends the program (exit status 1).
[[noreturn]] void EndWithFatalVolumeError(const FatalVolumeError& error);

class COrvaneApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;

  COrvaneDoc& Document();
  bool Scanning() const { return scanning_; }
  void RequestQuit();
  // "Scan again": the drive and pattern step, then one scan.
  void ScanAgain();
  // Exit status for a bad drive argument (start-up refused it).
  bool BadCommandLine() const { return badCommandLine_; }
  // A failed toolkit assertion is reported on stderr instead of in a dialog.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override;
  // A fatal volume error that left an event handler ends the program after its box.
  bool OnExceptionInMainLoop() override;

 private:
  bool AskScanMethod();
  bool AskDriveAndPattern();
  void CompilePattern();
  void RunScan();

  WxInterface* ui_ = nullptr;
  bool scanning_ = false;
  bool badCommandLine_ = false;
};

wxDECLARE_APP(COrvaneApp);

// The last non-switch command-line argument (or the root of the attached source path).
extern std::string commandLineDrive;
