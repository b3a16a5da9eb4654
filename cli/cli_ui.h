// The user interface of quorvel-cli: message boxes go to stderr prefixed by
// their caption, questions take their default answer (internal consistency
// checks Ignore, or Abort with --strict), dialogs are answered from the options,
// and the wait dialog becomes a progress bar on stderr when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "ui/user_interface.h"

class COrvaneDoc;

class CliInterface : public UserInterface {
 public:
  // Installs itself; `err` is where messages and progress go (stderr).
  explicit CliInterface(const CliArgs& args, std::FILE* err = stderr);
  ~CliInterface() override;

  // A subcommand may answer some boxes itself (the same-volume question of a
  // recovery, for instance), knowing them by id; nullopt leaves the box to
  // the default rule.
  std::function<std::optional<int>(MessageId id, const std::string& text)> answerBox;

  // Set by the first Ctrl+C while a command runs: the next pump reports a quit
  // request, so that the scan stops and what was found is still written, and
  // a recovery stops after removing the file it was writing.
  static void InstallInterruptHandler();
  static bool InterruptRequested();

  // The document of the scan under way: its progress bar then also shows the
  // time spent and left, the bytes read and the files found. Null otherwise.
  const COrvaneDoc* scanDocument = nullptr;

  // The number of boxes shown (a command that printed an error exits non-zero).
  int boxesShown() const { return boxesShown_; }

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
  std::optional<ScanMethod> AskScanMethod() override;
  std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod scanMethod) override;
  std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) override;
  int AskListStyle() override;
  std::optional<std::string> AskSaveToDirectory() override;
  std::optional<std::string> AskSaveFileName(const std::string& initialPath) override;

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  const CliArgs& args_;
  std::FILE* err_;
  UserInterface* previous_ = nullptr;
  bool showProgress_ = false;
  bool waitOpen_ = false;
  bool lineDrawn_ = false;
  std::string waitText_;
  std::string counterText_;
  int low_ = 0, high_ = 100, step_ = 10, pos_ = 0;
  int boxesShown_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::chrono::steady_clock::time_point opened_{};
  bool wrapped_ = false;
};

// The text of the answer a box received ("Ignore", "Yes", ...).
const char* AnswerName(int answer);
