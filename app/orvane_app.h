// COrvaneApp: start-up of the desktop program, the document, and the work it
// starts: the first scan before the message loop, later scans ("Scan again",
// "Open Disk Image"), and recoveries.
#pragma once

#include <wx/app.h>

#include <cstdint>
#include <string>
#include <vector>

#include "volume/drive_table.h"

class COrvaneDoc;
class FatalVolumeError;
class WxInterface;

// Shows the box of a fatal volume error and ends the program (exit status 1).
[[noreturn]] void EndWithFatalVolumeError(const FatalVolumeError& error);

class COrvaneApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent& event) override;

  COrvaneDoc& Document();
  // The drives the program knows: this machine's, and the images and devices attached.
  DriveTable& Drives() { return drives_; }
  bool Scanning() const { return scanning_; }
  // A scan or a recovery is running: commands that would start another wait.
  bool Busy() const { return scanning_ || recovering_; }
  void RequestQuit();
  // "Scan again": the drive and pattern step, then one scan.
  void ScanAgain();
  // "New Scan": the scan method, then the drive and pattern (the dialog is
  // shown even when the command line named the drive, with it selected),
  // then one scan.
  void NewScan();
  // "Open Disk Image": an image file or device attached to the next free
  // letter, the choose-drive dialog with it selected, then its scan.
  void OpenDiskImage();
  // "Open Scan Results": a JSON list saved by "Save Scan Results" (or by
  // quorvel-cli scan --format json) shown as after its scan; the sources it
  // names are attached, and recovery reads each only when it still holds the
  // volume the list was made of.
  void OpenScanResults();
  // "Save Scan Results": the list as JSON lines, for Open Scan Results and quorvel-cli recover --from.
  void SaveScanResults();
  // Recovers the entries `selected` (in list order) with the recovery commands.
  void RecoverSelected(const std::vector<int32_t>& selected);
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
  // After a deleted-file scan that ran to its end and found nothing: offers
  // the cluster scan and the picture rescue of the same drive.
  void OfferOtherMethods();
  // RunScan, then the offer of the other methods.
  void ScanAndOffer();
  void CloseIfQuitRequested();

  WxInterface* ui_ = nullptr;
  DriveTable drives_;
  bool scanning_ = false;
  bool recovering_ = false;
};

wxDECLARE_APP(COrvaneApp);

// The last non-switch command-line argument (or the root of the attached source path).
extern std::string commandLineDrive;
