// Processor faults raised while a volume is scanned become ordinary exceptions.
//
// A bad pointer into a damaged on-disk structure must not end the program. While
// a FaultTranslatorScope is alive, SIGSEGV, SIGBUS, SIGFPE and SIGILL raised on
// its thread are thrown as access_violation (SIGSEGV, SIGBUS) or
// structured_exception (the others). The core is built with
// -fnon-call-exceptions, so a faulting instruction in it can throw. After the
// scan driver has shown its message it offers to write a report, Quorvel.dmp in
// the temporary directory, with the description and a backtrace.
#pragma once

#include <csignal>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Exception codes of the structured exceptions the faults stand for.
enum : uint32_t {
  STATUS_ACCESS_VIOLATION = 0xC0000005,
  STATUS_ILLEGAL_INSTRUCTION = 0xC000001D,
  STATUS_FLOAT_INVALID_OPERATION = 0xC0000090,
  STATUS_INTEGER_DIVIDE_BY_ZERO = 0xC0000094,
  STATUS_INTEGER_OVERFLOW = 0xC0000095,
};

// What the fault left behind: the exception record and the processor state.
struct ExceptionRecord {
  uint32_t code = 0;                   // STATUS_*
  uintptr_t address = 0;               // instruction that faulted
  std::vector<uintptr_t> parameters;   // access violation: {0 read / 1 write, data address}
  int signalNumber = 0;                // the POSIX signal behind it
  std::vector<void*> frames;           // the call stack at the fault (glibc backtrace)
};

class structured_exception : public std::exception {
 public:
  explicit structured_exception(ExceptionRecord record) : record_(std::move(record)) {}
  ~structured_exception() override = default;
  // One-line (two with parameters) description of the fault for the user.
  virtual std::string description() const;
  const char* what() const noexcept override { return "Windows SEH structured exception"; }
  const ExceptionRecord& record() const { return record_; }

 private:
  ExceptionRecord record_;
};

class access_violation : public structured_exception {
 public:
  using structured_exception::structured_exception;
  std::string description() const override;
};

// Throws the exception that stands for `record` (access_violation for
// STATUS_ACCESS_VIOLATION, else structured_exception). Never returns.
[[noreturn]] void TranslateStructuredException(ExceptionRecord record);

// Turns fatal signals on the constructing thread into exceptions for its
// lifetime; restores the previous handlers afterwards. Scopes nest.
class FaultTranslatorScope {
 public:
  FaultTranslatorScope();
  ~FaultTranslatorScope();
  FaultTranslatorScope(const FaultTranslatorScope&) = delete;
  FaultTranslatorScope& operator=(const FaultTranslatorScope&) = delete;

 private:
  struct sigaction previous_[4];
  bool outermost_ = false;
};

// The fixed report path: the temporary directory ($TMPDIR, else /tmp) and "Quorvel.dmp".
std::string CrashReportPath();

// The support address named in the saved-report message.
extern const char* const kSupportAddress;

// Asks whether to save a report of `e`; on Yes writes it and shows where, or why
// it failed. Never throws.
void OfferCrashDump(const structured_exception& e);

// The report's text: the description, the signal, and the backtrace.
std::string CrashReportText(const structured_exception& e);
