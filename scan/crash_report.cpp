#include "scan/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "resources/strings.h"
#include "ui/user_interface.h"

const char* const kSupportAddress = "support@varnholt.example";

namespace {

// The order matters: slot i of outerHandlers and of a scope's previous_ belongs to
// kFaultSignals[i], and the loops over them count to 4.
constexpr int kFaultSignals[4] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 64;

// Depth of the FaultTranslatorScopes alive on this thread; faults on other
// threads take the handler that was there before.
thread_local int scopeDepth = 0;
// The handlers in place before the outermost scope, for faults we do not translate.
struct sigaction outerHandlers[4];

// `code` is the signal's si_code and matters for SIGFPE alone: FPE_INTDIV gives 0xC0000094, while
// a code other than the two integer ones counts as a floating-point fault.
uint32_t CodeForSignal(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return STATUS_ACCESS_VIOLATION;
    case SIGILL:
      return STATUS_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      if (code == FPE_INTDIV) return STATUS_INTEGER_DIVIDE_BY_ZERO;
      if (code == FPE_INTOVF) return STATUS_INTEGER_OVERFLOW;
      return STATUS_FLOAT_INVALID_OPERATION;
  }
  return 0;
}

// Gives 0 without a context or on a processor other than x86-64 and AArch64, so a report may show
// address 0.
uintptr_t InstructionAddress(const void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// 1 when the faulting access was a write, 0 for a read (or when unknown).
uintptr_t WasWrite(const void* context) {
#if defined(__x86_64__)
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
  // Bit 1 of the x86 page-fault error code marks a write: 6 & 2 gives 1, 4 & 2 gives 0.
  return (uc->uc_mcontext.gregs[REG_ERR] & 0x2) ? 1 : 0;
#else
  (void)context;
  return 0;
#endif
}

void PassOn(int signal, siginfo_t* info, void* context) {
  for (int i = 0; i < 4; ++i) {
    if (kFaultSignals[i] != signal) continue;
    const struct sigaction& old = outerHandlers[i];
    // sa_handler and sa_sigaction may share storage, so the SA_SIGINFO flag has to tell which one
    // is set and how many arguments it takes.
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
      old.sa_sigaction(signal, info, context);
      return;
    }
    // SIG_DFL and SIG_IGN are markers, not functions to call; both fall through to the default
    // action below.
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) {
      old.sa_handler(signal);
      return;
    }
  }
  // Default action: restore it; a real fault happens again on return, a sent
  // signal is sent again.
  std::signal(signal, SIG_DFL);
  // An si_code of 0 or less means a process sent the signal, so no instruction will repeat it on
  // return.
  if (!info || info->si_code <= 0) raise(signal);
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  if (scopeDepth == 0) {
    PassOn(signal, info, context);
    return;
  }
  // The handler runs with SA_NODEFER, so the signal stays unblocked once the
  // exception has left through the handler's frame.
  ExceptionRecord record;
  record.signalNumber = signal;
  record.code = CodeForSignal(signal, info ? info->si_code : 0);
  record.address = InstructionAddress(context);
  // access_violation::description() reads these by position: the write flag first, then the data
  // address.
  if (record.code == STATUS_ACCESS_VIOLATION) {
    record.parameters = {WasWrite(context), reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)};
  }
  // The stack is captured before the throw, because unwinding takes the faulting frames away.
  // Calls deeper than kMaxFrames are cut off.
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  record.frames.assign(frames, frames + (n > 0 ? n : 0));
  TranslateStructuredException(std::move(record));
}

}  // namespace

std::string structured_exception::description() const {
  std::ostringstream s;
  // The stream stays in hexadecimal after std::hex, so the parameters below are printed that way
  // too.
  s << "EXCEPTION " << "0x" << std::hex << record_.code << " thrown from 0x" << record_.address << "\n";
  if (!record_.parameters.empty()) {
    s << "exception parameters: ";
    for (uintptr_t p : record_.parameters) s << "0x" << p << ", ";
    s << "\n";
  }
  return s.str();
}

std::string access_violation::description() const {
  const ExceptionRecord& r = record();
  std::ostringstream s;
  s << "EXCEPTION_ACCESS_VIOLATION" << " thrown from " << std::hex << r.address << "\n";
  if (r.code == STATUS_ACCESS_VIOLATION) {
    // A record without parameters is described as a read of address 0.
    uintptr_t write = r.parameters.size() > 0 ? r.parameters[0] : 0;
    uintptr_t address = r.parameters.size() > 1 ? r.parameters[1] : 0;
    s << (write ? " trying to write address 0x" : " trying to read address 0x") << address;
  }
  return s.str();
}

void TranslateStructuredException(ExceptionRecord record) {
  // The concrete type is thrown here so that a catch for access_violation can match; a catch for
  // structured_exception takes both.
  if (record.code == STATUS_ACCESS_VIOLATION) throw access_violation(std::move(record));
  throw structured_exception(std::move(record));
}

FaultTranslatorScope::FaultTranslatorScope() {
  // Only the step from 0 to 1 installs handlers. A nested scope just raises the depth and leaves
  // outermost_ false, so its destructor restores nothing.
  if (scopeDepth++ > 0) return;
  outermost_ = true;
  // backtrace() loads its unwinder on first use; do that here, not inside a fault.
  void* warm[1];
  backtrace(warm, 1);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = FaultHandler;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) {
    sigaction(kFaultSignals[i], &action, &previous_[i]);
    // The handler has no way to reach the scope object, so PassOn needs this copy.
    outerHandlers[i] = previous_[i];
  }
  // A fault may have been left blocked by an earlier translation elsewhere.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFaultSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

FaultTranslatorScope::~FaultTranslatorScope() {
  --scopeDepth;
  if (!outermost_) return;
  for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &previous_[i], nullptr);
}

std::string CrashReportPath() {
  std::string dir;
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps dir non-empty for the back() call below.
  // "/var/tmp" gives "/var/tmp/Quorvel.dmp".
  if (tmp && *tmp) dir = tmp;
  else dir = "/tmp/";
  if (dir.back() != '/') dir += '/';
  return dir + "Quorvel" + ".dmp";
}

std::string CrashReportText(const structured_exception& e) {
  std::string text = LoadString(IDS_APP_TITLE);
  text += " fault report\n\n";
  text += e.description();
  text += "\n";
  text += "signal " + std::to_string(e.record().signalNumber);
  if (e.record().signalNumber > 0) {
    const char* name = strsignal(e.record().signalNumber);
    if (name) text += std::string(" (") + name + ")";
  }
  text += "\n\nbacktrace:\n";
  const auto& frames = e.record().frames;
  if (!frames.empty()) {
    // The result is a single allocated block, so one free() releases the strings as well. When it
    // is null, the lines still carry the raw addresses.
    char** symbols = backtrace_symbols(frames.data(), static_cast<int>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
      std::ostringstream line;
      line << "#" << i << " " << (symbols ? symbols[i] : "") << " [" << frames[i] << "]\n";
      text += line.str();
    }
    std::free(symbols);
  }
  return text;
}

void OfferCrashDump(const structured_exception& e) {
  try {
    std::string path = CrashReportPath();
    int answer = AppMessageBox(
        MSG_CRASH_REPORT_QUESTION,
        "Quorvel ran into a problem, would you like to save a dump file to help us diagnose the problem?",
        MB_YESNO | MB_SETFOREGROUND);
    if (answer != IDYES) return;
    std::string message;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      message = FormatText("Failed to create dump file '%s' (error %d)", path.c_str(), errno);
    } else {
      std::string report = CrashReportText(e);
      size_t done = 0;
      int error = 0;
      while (done < report.size()) {
        ssize_t n = write(fd, report.data() + done, report.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        done += static_cast<size_t>(n);
      }
      if (close(fd) != 0 && error == 0) error = errno;
      if (error == 0)
        message = FormatText("Saved dump file to '%s'. \r\nPlease e-mail the dump to ", path.c_str()) + kSupportAddress;
      else
        message = FormatText("Failed to save dump file to '%s' (error %d)", path.c_str(), error);
    }
    AppMessageBox(MSG_CRASH_REPORT_RESULT, message, MB_OK | MB_SETFOREGROUND);
  } catch (...) {
  }
}
