// A UserInterface for tests: records every box and every wait-dialog call, and
// answers from a script. Boxes without a scripted answer get their default.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/user_interface.h"

struct RecordedBox {
  MessageId id = 0;
  std::string text;
  std::string caption;
  unsigned style = 0;
  int answer = 0;
};

class ScriptedInterface : public UserInterface {
 public:
  // Installs itself on construction and restores the previous interface on destruction.
  ScriptedInterface();
  ~ScriptedInterface() override;

  // Answers for the next boxes, in order.
  std::deque<int> boxAnswers;
  // Answers for the dialogs, used once each (then cancelled).
  std::deque<std::optional<ScanMethod>> scanMethodAnswers;
  std::deque<std::optional<ChooseDriveAnswer>> chooseDriveAnswers;
  std::deque<std::optional<FilesystemFormatAnswer>> filesystemFormatAnswers;
  std::deque<int> listStyleAnswers;
  std::deque<std::optional<std::string>> saveToAnswers;
  std::deque<std::optional<std::string>> saveFileAnswers;
  // Called at every pump; returning true reports a quit request.
  std::function<bool()> onPump;
  // Called at every StopRequested(); returning true asks to stop.
  std::function<bool()> onStopCheck;

  // What happened.
  std::vector<RecordedBox> boxes;
  std::vector<std::string> waitTexts;        // every WaitSetText(1004 or 1034) text, in order
  std::vector<std::string> log;              // every call, one line each ("open", "range 0 10000", ...)
  std::vector<std::string> saveFileRequests; // initial paths handed to AskSaveFileName
  std::vector<std::pair<unsigned, unsigned>> beeps;
  int pumps = 0;
  bool waitOpen = false;

  // Texts of all boxes, in order.
  std::vector<std::string> Texts() const;
  // Ids of all boxes, in order.
  std::vector<MessageId> Ids() const;

  int MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) override;
  bool PumpMessages() override;
  bool StopRequested() override;
  void WaitOpen() override;
  void WaitClose() override;
  void WaitSetText(int controlId, const std::string& text) override;
  void WaitSetRange(int low, int high) override;
  void WaitSetStep(int step) override;
  void WaitSetPos(int pos) override;
  void WaitStepIt() override;
  void Beep(unsigned frequencyHz, unsigned milliseconds) override;
  std::optional<ScanMethod> AskScanMethod() override;
  std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod scanMethod) override;
  std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) override;
  int AskListStyle() override;
  std::optional<std::string> AskSaveToDirectory() override;
  std::optional<std::string> AskSaveFileName(const std::string& initialPath) override;

 private:
  UserInterface* previous_ = nullptr;
};
