/*
 * Replays queued answers and records what was asked. Each question takes the front of its own
 * queue through TakeOr, or a fallback once that queue is empty, so answers must be queued before
 * the code under test asks. Box and wait-dialog calls also share one log, which shows their order
 * relative to each other.
 */
#include "ui/scripted_ui.h"

namespace {
// The front is copied out before pop_front destroys it. An empty queue is left alone, so the
// fallback repeats for every later call.
template <typename T>
T TakeOr(std::deque<T>& q, T fallback) {
  if (q.empty()) return fallback;
  T v = q.front();
  q.pop_front();
  return v;
}
}  // namespace

// previous_ is null when the built-in silent interface was installed; passing null back reinstates
// it. Nested interfaces must end in reverse order, or a later restore brings back the wrong one.
ScriptedInterface::ScriptedInterface() { previous_ = SetUserInterface(this); }
ScriptedInterface::~ScriptedInterface() { SetUserInterface(previous_); }

std::vector<std::string> ScriptedInterface::Texts() const {
  std::vector<std::string> texts;
  for (const auto& b : boxes) texts.push_back(b.text);
  return texts;
}

std::vector<MessageId> ScriptedInterface::Ids() const {
  std::vector<MessageId> ids;
  for (const auto& b : boxes) ids.push_back(b.id);
  return ids;
}

int ScriptedInterface::MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) {
  // A scripted answer is taken as it is, without checking that the box's style offers that button.
  int answer = TakeOr(boxAnswers, DefaultAnswer(style));
  boxes.push_back({id, text, caption, style, answer});
  log.push_back("box " + caption + ": " + text);
  return answer;
}

bool ScriptedInterface::PumpMessages() {
  // Counted before the callback, so onPump sees 1 in pumps on the first call.
  ++pumps;
  return onPump ? onPump() : false;
}

bool ScriptedInterface::StopRequested() { return onStopCheck ? onStopCheck() : false; }

void ScriptedInterface::WaitOpen() {
  waitOpen = true;
  log.push_back("wait open");
}
void ScriptedInterface::WaitClose() {
  waitOpen = false;
  log.push_back("wait close");
}
void ScriptedInterface::WaitSetText(int controlId, const std::string& text) {
  // Only the log line keeps the control's number.
  waitTexts.push_back(text);
  log.push_back("text " + std::to_string(controlId) + " " + text);
}
void ScriptedInterface::WaitSetRange(int low, int high) {
  log.push_back("range " + std::to_string(low) + " " + std::to_string(high));
}
void ScriptedInterface::WaitSetStep(int step) { log.push_back("step " + std::to_string(step)); }
void ScriptedInterface::WaitSetPos(int pos) { log.push_back("pos " + std::to_string(pos)); }
void ScriptedInterface::WaitStepIt() { log.push_back("stepit"); }
// Beeps go to their own list and leave no line in log.
void ScriptedInterface::Beep(unsigned f, unsigned ms) { beeps.emplace_back(f, ms); }

std::optional<ScanMethod> ScriptedInterface::AskScanMethod() {
  // An empty optional in the queue scripts a cancel between two real answers.
  return TakeOr(scanMethodAnswers, std::optional<ScanMethod>());
}
std::optional<ChooseDriveAnswer> ScriptedInterface::AskChooseDrive(ScanMethod) {
  return TakeOr(chooseDriveAnswers, std::optional<ChooseDriveAnswer>());
}
std::optional<FilesystemFormatAnswer> ScriptedInterface::AskFilesystemFormat(FilesystemFormatAnswer preset) {
  // Unlike the other optional answers, this falls back to accepting the preset; a cancel has to be
  // queued.
  return TakeOr(filesystemFormatAnswers, std::optional<FilesystemFormatAnswer>(preset));
}
int ScriptedInterface::AskListStyle() { return TakeOr(listStyleAnswers, 1); }
std::optional<std::string> ScriptedInterface::AskSaveToDirectory() {
  return TakeOr(saveToAnswers, std::optional<std::string>());
}
std::optional<std::string> ScriptedInterface::AskSaveFileName(const std::string& initialPath) {
  // Recorded first, so a cancelled request still shows which path was proposed.
  saveFileRequests.push_back(initialPath);
  return TakeOr(saveFileAnswers, std::optional<std::string>());
}
