// Holds back the plain notices (boxes with only an OK button) shown while it
// is installed, so that a command working through many files can report their
// failures once instead of one box per failure. Questions, retries and
// internal checks still reach the user; everything else goes to the interface
// that was installed before.
#pragma once

#include <string>
#include <vector>

#include "ui/user_interface.h"

class CollectedMessages final : public UserInterface {
 public:
  // Installs itself; the destructor puts the previous interface back.
  CollectedMessages();
  ~CollectedMessages() override;
  CollectedMessages(const CollectedMessages&) = delete;
  CollectedMessages& operator=(const CollectedMessages&) = delete;

  // The notices held back, in order.
  const std::vector<std::string>& Texts() const { return texts_; }

  int MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) override;
  bool PumpMessages() override { return next_.PumpMessages(); }
  bool StopRequested() override { return next_.StopRequested(); }
  void WaitOpen() override { next_.WaitOpen(); }
  void WaitClose() override { next_.WaitClose(); }
  void WaitSetText(int controlId, const std::string& text) override { next_.WaitSetText(controlId, text); }
  void WaitSetRange(int low, int high) override { next_.WaitSetRange(low, high); }
  void WaitSetStep(int step) override { next_.WaitSetStep(step); }
  void WaitSetPos(int pos) override { next_.WaitSetPos(pos); }
  void WaitStepIt() override { next_.WaitStepIt(); }
  void StatusTextChanged(const std::string& text) override { next_.StatusTextChanged(text); }
  void Beep(unsigned frequencyHz, unsigned milliseconds) override { next_.Beep(frequencyHz, milliseconds); }
  std::optional<ScanMethod> AskScanMethod() override { return next_.AskScanMethod(); }
  std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod scanMethod) override { return next_.AskChooseDrive(scanMethod); }
  std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) override {
    return next_.AskFilesystemFormat(preset);
  }
  int AskListStyle() override { return next_.AskListStyle(); }
  std::optional<std::string> AskSaveToDirectory() override { return next_.AskSaveToDirectory(); }
  std::optional<std::string> AskSaveFileName(const std::string& initialPath) override {
    return next_.AskSaveFileName(initialPath);
  }

 private:
  UserInterface& next_;
  UserInterface* previous_ = nullptr;
  std::vector<std::string> texts_;
};
