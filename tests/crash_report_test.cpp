// Faults turned into exceptions, their descriptions, and the report offer.
#include "scan/crash_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/scripted_ui.h"

namespace {

// An address no mapping covers: the first page is never mapped on Linux.
volatile uintptr_t unmappedAddress = 64;
// The address is read from a volatile variable and the target is volatile too, so the compiler can
// neither foresee the bad access nor drop it. The value 64 is the 0x40 that the tests look for in
// the descriptions.
volatile int* Unmapped() { return reinterpret_cast<volatile int*>(unmappedAddress); }

int ReadUnmapped() { return *Unmapped(); }
void WriteUnmapped() { *Unmapped() = 1; }
[[gnu::noinline]] void Trap() { __builtin_trap(); }
// Called through a pointer, so that the compiler cannot tell the call never throws.
void (*volatile IllegalInstruction)() = Trap;

TEST(CrashReport, ReadFaultBecomesAccessViolationAndTheProgramGoesOn) {
  for (int round = 0; round < 2; ++round) {  // a second fault must be caught too
    // A new scope in each round also checks that the translation can be set up again after an
    // exception has passed through it.
    FaultTranslatorScope scope;
    try {
      ReadUnmapped();
      FAIL() << "the read should have faulted";
    } catch (const access_violation& e) {
      EXPECT_EQ(e.record().code, STATUS_ACCESS_VIOLATION);
      // Parameter 0 tells a read (0) from a write (1) and parameter 1 is the address. The size is
      // asserted first because the next line indexes the vector.
      ASSERT_EQ(e.record().parameters.size(), 2u);
      EXPECT_EQ(e.record().parameters[1], 64u);
      std::string d = e.description();
      // rfind with position 0 tests for a prefix. The code address after it differs between
      // builds, so it is not compared.
      EXPECT_EQ(d.rfind("EXCEPTION_ACCESS_VIOLATION thrown from ", 0), 0u) << d;
      EXPECT_NE(d.find("\n trying to read address 0x40"), std::string::npos) << d;
      EXPECT_STREQ(e.what(), "Windows SEH structured exception");
      EXPECT_FALSE(e.record().frames.empty());
    }
  }
}

TEST(CrashReport, WriteFaultSaysWrite) {
  FaultTranslatorScope scope;
  try {
    WriteUnmapped();
    FAIL() << "the write should have faulted";
  } catch (const access_violation& e) {
    EXPECT_NE(e.description().find(" trying to write address 0x40"), std::string::npos) << e.description();
  }
}

TEST(CrashReport, OtherFaultsAreStructuredExceptions) {
  FaultTranslatorScope scope;
  try {
    IllegalInstruction();
    // The Descriptions test catches access violations as structured_exception too, so this
    // narrower handler has to come first or it would never run.
    FAIL() << "SIGILL should have been translated";
  } catch (const access_violation&) {
    FAIL() << "SIGILL is not an access violation";
  } catch (const structured_exception& e) {
    EXPECT_EQ(e.record().code, STATUS_ILLEGAL_INSTRUCTION);
    std::string d = e.description();
    EXPECT_EQ(d.rfind("EXCEPTION 0xc000001d thrown from 0x", 0), 0u) << d;
    // This record has no parameters, so the line that lists them must be absent.
    EXPECT_EQ(d.find("exception parameters: "), std::string::npos) << d;
  }
}

TEST(CrashReport, Descriptions) {
  struct Case {
    ExceptionRecord record;
    const char* expected;
  };
  // The texts are compared in full, down to the trailing ", " and line break. The access violation
  // prints its code address without 0x, the other codes with it. A first parameter of 1 turns
  // "read" into "write".
  const Case cases[] = {
      {{STATUS_ACCESS_VIOLATION, 0x401000, {0, 0}, SIGSEGV, {}},
       "EXCEPTION_ACCESS_VIOLATION thrown from 401000\n trying to read address 0x0"},
      {{STATUS_ACCESS_VIOLATION, 0xabc, {1, 0x1234}, SIGSEGV, {}},
       "EXCEPTION_ACCESS_VIOLATION thrown from abc\n trying to write address 0x1234"},
      {{STATUS_INTEGER_DIVIDE_BY_ZERO, 0x10, {}, SIGFPE, {}}, "EXCEPTION 0xc0000094 thrown from 0x10\n"},
      {{STATUS_ILLEGAL_INSTRUCTION, 0x20, {7, 0xff}, SIGILL, {}},
       "EXCEPTION 0xc000001d thrown from 0x20\nexception parameters: 0x7, 0xff, \n"},
  };
  for (const Case& c : cases) {
    try {
      // This throws a type chosen by the record's code; the base handler below takes both kinds.
      TranslateStructuredException(c.record);
    } catch (const structured_exception& e) {
      EXPECT_EQ(e.description(), c.expected);
    }
  }
}

class CrashDumpOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is worked out before TMPDIR is changed, and the process id keeps parallel runs
    // apart.
    dir_ = std::filesystem::temp_directory_path() / ("quorvel-dump-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const char* old = std::getenv("TMPDIR");
    hadTmp_ = old != nullptr;
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    if (old) oldTmp_ = old;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would otherwise look in a
    // directory that is about to be removed. A variable that was unset is unset again, not left
    // empty.
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::remove_all(dir_);
  }
  // Returns a copy of an exception from a real bad read, so its record has the stack frames the
  // report test looks for.
  static access_violation Fault() {
    FaultTranslatorScope scope;
    try {
      ReadUnmapped();
    } catch (const access_violation& e) {
      return e;
    }
    throw std::logic_error("no fault");
  }
  std::filesystem::path dir_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(CrashDumpOffer, YesWritesTheReportNoWritesNothing) {
  access_violation e = Fault();
  std::filesystem::path report = dir_ / "Quorvel.dmp";
  {
    // This interface is destroyed at the end of the block, before the second one with the other
    // answer is created.
    ScriptedInterface ui;
    ui.boxAnswers = {IDNO};
    OfferCrashDump(e);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "Quorvel ran into a problem, would you like to save a dump file to help us diagnose the problem?");
    // The mask leaves just the button type, so an icon in the style does not matter.
    EXPECT_EQ(ui.boxes[0].style & MB_TYPEMASK, MB_YESNO);
    EXPECT_FALSE(std::filesystem::exists(report));
  }
  ScriptedInterface ui;
  ui.boxAnswers = {IDYES};
  OfferCrashDump(e);
  // The question comes first, then the box that tells where the file went.
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text,
            "Saved dump file to '" + report.string() + "'. \r\nPlease e-mail the dump to " + kSupportAddress);
  std::ifstream in(report);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find(e.description()), std::string::npos);
  EXPECT_NE(content.str().find("#0 "), std::string::npos);  // the backtrace
}

TEST_F(CrashDumpOffer, UncreatableFileIsReported) {
  access_violation e = Fault();
  // This directory is never created, so opening the report fails with ENOENT, and the second box
  // must give that number with the full path.
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  ScriptedInterface ui;
  ui.boxAnswers = {IDYES};
  OfferCrashDump(e);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, "Failed to create dump file '" + (dir_ / "missing" / "Quorvel.dmp").string() +
                                  "' (error " + std::to_string(ENOENT) + ")");
}

}  // namespace
