// The desktop program's UserInterface: wx message dialogs with the button sets
// of the message-box styles, the modeless wait dialog, the program's dialogs,
// and a message pump that lets the window live while a scan runs.
#pragma once

#include <chrono>

#include "ui/user_interface.h"

class wxWindow;
class CWaitDialog;

class WxInterface : public UserInterface {
 public:
  WxInterface();
  ~WxInterface() override;

  // Set when the user closed the main window during a scan; the next pump reports it.
  void RequestQuit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  int MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) override;
  bool PumpMessages() override;
  void WaitOpen() override;
  void WaitClose() override;
  void WaitSetText(int controlId, const std::string& text) override;
  void WaitSetRange(int low, int high) override;
  void WaitSetStep(int step) override;
  void WaitSetPos(int pos) override;
  void WaitStepIt() override;
  void StatusTextChanged(const std::string& text) override;
  void Beep(unsigned frequencyHz, unsigned milliseconds) override;
  std::optional<ScanMethod> AskScanMethod() override;
  std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod scanMethod) override;
  std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) override;
  int AskListStyle() override;
  std::optional<std::string> AskSaveToDirectory() override;
  std::optional<std::string> AskRecoveryDestination(bool* keepFolders, bool* writeManifest) override;
  std::optional<std::string> AskSaveFileName(const std::string& initialPath) override;
  void ShowRecovered(const std::string& text, const std::string& folder) override;

 private:
  UserInterface* previous_ = nullptr;
  CWaitDialog* wait_ = nullptr;
  bool quitRequested_ = false;
  std::chrono::steady_clock::time_point lastYield_{};
};

// The window boxes and dialogs belong to: the main frame once it exists.
wxWindow* DialogParent();
