// The one interface between the program and its user.
//
// The volume, NTFS, scan and recovery layers never call a toolkit. Every message
// box, question, progress update, message pump and dialog they need goes through
// the UserInterface installed with SetUserInterface(). The desktop program installs
// a wxWidgets implementation, quorvel-cli one that writes to stderr and answers
// from its options, and the tests a scripted double that records every box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/message_id.h"
#include "ui/scan_method.h"

// Message-box styles and answers keep the values of the Windows API, so that a
// site reads as the box it shows.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,

  MB_ICONHAND = 0x10,
  MB_ICONSTOP = MB_ICONHAND,
  MB_ICONERROR = MB_ICONHAND,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = MB_ICONEXCLAMATION,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,

  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_TASKMODAL = 0x2000,
  MB_SETFOREGROUND = 0x10000,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// Control numbers of the wait dialog.
enum : int {
  IDC_WAIT_PROGRESS = 1003,
  IDC_WAIT_TEXT = 1004,
  IDC_WAIT_COUNTER = 1034,
};

// Answers of the choose-drive dialog (CChooseDrive).
struct ChooseDriveAnswer {
  std::string pattern;     // wildcard pattern as typed
  bool skipTemp = true;    // "Skip files in temp directories and .tmp files"
  std::string driveRoot;   // "D:\" for one drive, empty for all hard drives
};

// Answers of the "Verify Filesystem Format" dialog (FilesystemFormat).
struct FilesystemFormatAnswer {
  int formatIndex = 0;  // 0 FAT12, 1 FAT16, 2 FAT32, 3 NTFS, 4 exFAT
  int reformatted = 0;  // 0 not reformatted, 1 reformatted
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A message box. `id` says which message it is (ui/message_id.h), so that
  // an implementation that answers boxes itself never needs to compare texts;
  // `caption` is shown as given; `style` combines MB_* flags. Returns the
  // IDxxx of the button chosen.
  virtual int MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) = 0;

  // Empties the event queue; true when the user asked the program to quit.
  virtual bool PumpMessages() = 0;

  // True when the user asked to stop the work under way without pumping
  // messages (Ctrl+C in quorvel-cli). Recovery, which pumps none, asks it
  // between blocks of data.
  virtual bool StopRequested() { return false; }

  // The modeless wait dialog shown during scans. Its Cancel button sets scanCancelled.
  virtual void WaitOpen() = 0;
  virtual void WaitClose() = 0;
  virtual void WaitSetText(int controlId, const std::string& text) = 0;
  virtual void WaitSetRange(int low, int high) = 0;
  virtual void WaitSetStep(int step) = 0;
  virtual void WaitSetPos(int pos) = 0;
  virtual void WaitStepIt() = 0;

  // The main frame's status text changed (first pane).
  virtual void StatusTextChanged(const std::string& text) {}

  // A tone; silent where there is no sound device.
  virtual void Beep(unsigned frequencyHz, unsigned milliseconds) {}

  // Dialog requests. std::nullopt means the user cancelled.
  virtual std::optional<ScanMethod> AskScanMethod() = 0;                           // FileScanMode
  virtual std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod scanMethod) = 0;  // CChooseDrive
  virtual std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) = 0;
  virtual int AskListStyle() = 0;                                                   // ListStyle: 0 thumbnails, 1 details
  virtual std::optional<std::string> AskSaveToDirectory() = 0;                      // CSaveTo
  // CSaveTo with its two check boxes: keep the folder tree, write the
  // recovery manifest; both come in as preset and go out as ticked. Where
  // there are no boxes (the command line, the tests) it is
  // AskSaveToDirectory, the presets unchanged.
  virtual std::optional<std::string> AskRecoveryDestination(bool* keepFolders, bool* writeManifest) {
    return AskSaveToDirectory();
  }
  virtual std::optional<std::string> AskSaveFileName(const std::string& initialPath) = 0;  // file-save dialog

  // The single-file recovery's success box: `text` names the recovered file,
  // which lies in `folder`. The desktop program also offers to open the folder
  // in the file manager; elsewhere it is the application's box.
  virtual void ShowRecovered(const std::string& text, const std::string& folder);
};

// The installed interface. Before anything is installed a silent one answers
// every box with its default button, so that library code never runs without one.
UserInterface& UI();
// Installs `ui` (not owned) and returns the previous one; nullptr restores the silent default.
UserInterface* SetUserInterface(UserInterface* ui);

// The application's standard box: caption = the application title (string 57344).
int AppMessageBox(MessageId id, const std::string& text, unsigned style = MB_OK);
// The same box with string `id` of the string table as its text.
int AppMessageBox(StringId id, unsigned style = MB_OK);
// A box without owner window, with its own caption (literal texts of the lower layers).
int OwnerlessMessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style = MB_OK);

// The answer a box gives when nobody can be asked: OK, Cancel's absence, Yes,
// Ignore for the consistency check. Shared by the silent and the CLI interfaces.
int DefaultAnswer(unsigned style);
