/*
 * Answers the program's dialogs and wait window on a terminal: questions are settled from the
 * parsed options, messages go to the error stream, and progress is one line redrawn in place. The
 * constructor registers the object as the user interface and the destructor puts the previous one
 * back, so nested objects must go in reverse order. The Wait methods only update the state that
 * DrawProgress turns into a line. Ctrl+C sets a flag that PumpMessages and StopRequested hand to
 * their caller.
 */
#include "cli/cli_ui.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "listview/text_escape.h"
#include "scan/scan_progress.h"

namespace {

// Real progress updates at most this often, so that pumping never dominates a scan.
constexpr auto kDrawInterval = std::chrono::milliseconds(40);

// Shared by all CliInterface objects. volatile sig_atomic_t is a type a signal handler may write,
// so the handler just sets it and the work is stopped elsewhere.
volatile sig_atomic_t interruptRequested = 0;

void OnInterrupt(int) {
  interruptRequested = 1;
  // A second Ctrl+C ends the program at once.
  signal(SIGINT, SIG_DFL);
}

// "\r\n" as the program's texts carry it becomes a plain line end.
std::string PlainLines(const std::string& text) {
  // "A\r\nB\r\n" becomes "A\nB": line ends at the end of the text are dropped, while a '\r'
  // without '\n' after it stays.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The result is at least 21, because a failed query or a smaller width gives 80. DrawProgress can
// therefore subtract 1 without reaching zero.
int TerminalWidth(std::FILE* f) {
  winsize ws{};
  if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

// The first `columns` characters of UTF-8 text (each code point counted as one).
std::string FitColumns(const std::string& text, size_t columns) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls before
    // a lead byte and never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == columns) return text.substr(0, i);
    ++count;
  }
  return text;
}

}  // namespace

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  return "?";
}

CliInterface::CliInterface(const CliArgs& args, std::FILE* err) : args_(args), err_(err) {
  // Progress is drawn only when the stream is a terminal, so a log file gets the messages without
  // control sequences.
  showProgress_ = ::isatty(fileno(err_)) != 0;
  previous_ = SetUserInterface(this);
}

CliInterface::~CliInterface() {
  ClearProgress();
  SetUserInterface(previous_);
}

void CliInterface::InstallInterruptHandler() {
  interruptRequested = 0;
  signal(SIGINT, OnInterrupt);
}

bool CliInterface::InterruptRequested() { return interruptRequested != 0; }

// The answer comes from answerBox if it gives one. Otherwise an Abort/Retry/Ignore box gets Abort
// with --strict and Ignore without, and other boxes get DefaultAnswer. The progress line is
// cleared first so the message does not land on it.
int CliInterface::MessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) {
  ClearProgress();
  int answer = 0;
  if (answerBox) {
    if (std::optional<int> chosen = answerBox(id, text)) answer = *chosen;
  }
  if (answer == 0) {
    answer = (style & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? (args_.strict ? IDABORT : IDIGNORE) : DefaultAnswer(style);
  }
  // A box's text may hold names read from the volume.
  std::fprintf(err_, "%s: %s\n", caption.c_str(), EscapeForTerminal(PlainLines(text)).c_str());
  if ((style & MB_TYPEMASK) != MB_OK) std::fprintf(err_, "(answered %s)\n", AnswerName(answer));
  std::fflush(err_);
  ++boxesShown_;
  return answer;
}

bool CliInterface::PumpMessages() {
  DrawProgress(false);
  return InterruptRequested();
}

bool CliInterface::StopRequested() { return InterruptRequested(); }

void CliInterface::WaitOpen() {
  waitOpen_ = true;
  waitText_ = "Scanning drive, please wait...";
  counterText_.clear();
  low_ = 0;
  high_ = 100;
  step_ = 10;
  pos_ = 0;
  wrapped_ = false;
  opened_ = std::chrono::steady_clock::now();
  // Forced, so the line appears at once even if the last drawing was less than 40 ms ago.
  DrawProgress(true);
}

void CliInterface::WaitClose() {
  ClearProgress();
  waitOpen_ = false;
}

void CliInterface::WaitSetText(int controlId, const std::string& text) {
  if (controlId == IDC_WAIT_TEXT) waitText_ = text;
  else if (controlId == IDC_WAIT_COUNTER) counterText_ = text;
  DrawProgress(false);
}

void CliInterface::WaitSetRange(int low, int high) {
  low_ = low;
  high_ = high;
  pos_ = low;
}
void CliInterface::WaitSetStep(int step) { step_ = step; }
void CliInterface::WaitSetPos(int pos) {
  pos_ = pos;
  DrawProgress(false);
}
void CliInterface::WaitStepIt() {
  // A progress bar wraps back to its low end when stepped past the high end.
  pos_ += step_;
  // With the range 0 to 100 and step 10, position 100 is still shown as full; the next step makes
  // 110, which becomes 10. wrapped_ then stays set until the next WaitOpen.
  if (pos_ > high_) {
    pos_ = low_ + (pos_ - high_);
    wrapped_ = true;
  }
  DrawProgress(false);
}

void CliInterface::DrawProgress(bool force) {
  if (!showProgress_ || !waitOpen_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kDrawInterval) return;
  lastDraw_ = now;
  int64_t span = static_cast<int64_t>(high_) - low_;
  int64_t done = static_cast<int64_t>(pos_) - low_;
  // An empty range counts as 0 percent instead of dividing by zero. At 37 percent the bar gets 37
  // * 20 / 100 = 7 '#' and 13 '-'.
  int percent = span > 0 ? static_cast<int>(std::clamp<int64_t>(done * 100 / span, 0, 100)) : 0;
  constexpr int kBarWidth = 20;
  std::string bar(static_cast<size_t>(percent * kBarWidth / 100), '#');
  bar.resize(kBarWidth, '-');
  std::string line = PlainLines(waitText_) + " [" + bar + "] " + std::to_string(percent) + "%";
  if (scanDocument) {
    // What tells most comes first, so that a narrow terminal cuts the rest:
    // the bar, the times, bytes and files, then the scan's own texts.
    const double fraction = span > 0 && !wrapped_ ? std::clamp(static_cast<double>(done) / span, 0.0, 1.0) : 0;
    const double elapsed = std::chrono::duration<double>(now - opened_).count();
    line = "[" + bar + "] " + std::to_string(percent) + "% " +
           ProgressText(GatherScanProgress(*scanDocument, fraction, elapsed)) + " - " + PlainLines(waitText_);
  }
  if (!counterText_.empty()) line += " " + counterText_;
  for (char& c : line)
    if (c == '\n') c = ' ';
  // One column is left free so that the line does not wrap; "\r" only returns to the start of the
  // last row, and the rest would stay on screen.
  line = FitColumns(line, static_cast<size_t>(TerminalWidth(err_) - 1));
  std::fprintf(err_, "\r\033[K%s", line.c_str());
  std::fflush(err_);
  lineDrawn_ = true;
}

void CliInterface::ClearProgress() {
  if (!lineDrawn_) return;
  std::fprintf(err_, "\r\033[K");
  std::fflush(err_);
  lineDrawn_ = false;
}

// The cast carries the number over, so the values of CliMethod must stay equal to those of
// ScanMethod.
std::optional<ScanMethod> CliInterface::AskScanMethod() { return static_cast<ScanMethod>(args_.method); }

std::optional<ChooseDriveAnswer> CliInterface::AskChooseDrive(ScanMethod) {
  ChooseDriveAnswer answer;
  answer.pattern = args_.pattern;
  answer.skipTemp = args_.skipTemp;
  answer.driveRoot = args_.driveRoot;
  return answer;
}

std::optional<FilesystemFormatAnswer> CliInterface::AskFilesystemFormat(FilesystemFormatAnswer preset) {
  if (args_.previousFormat.empty()) {
    preset.reformatted = 0;
    return preset;
  }
  // The index is the answer, FAT32 giving 2, so the order must not change. It differs from the
  // order in the option's help.
  static const char* const names[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXFAT"};
  for (int i = 0; i < 5; ++i)
    if (args_.previousFormat == names[i]) return FilesystemFormatAnswer{i, 1};
  return preset;
}

// Thumbnails when they are asked for, else the details list.
int CliInterface::AskListStyle() { return args_.thumbnails.empty() ? 1 : 0; }

std::optional<std::string> CliInterface::AskSaveToDirectory() {
  if (args_.to.empty()) return std::nullopt;
  return args_.to;
}

std::optional<std::string> CliInterface::AskSaveFileName(const std::string& initialPath) {
  if (args_.to.empty()) return std::nullopt;
  // The dialog's answer: the entry's name (the last part of the initial path) inside --to.
  size_t cut = initialPath.find_last_of("/\\");
  std::string name = cut == std::string::npos ? initialPath : initialPath.substr(cut + 1);
  // These would name a directory rather than a file inside --to. An initial path that ends in a
  // separator gives the empty name.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string dir = args_.to;
  // back() needs a non-empty string, which the first check guarantees. With --to out,
  // "D:\photos\a.jpg" gives "out/a.jpg".
  if (dir.back() != '/') dir += '/';
  return dir + name;
}
