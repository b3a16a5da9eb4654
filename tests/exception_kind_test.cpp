// The one classifier of the exceptions the core throws: every kind, derived
// kinds before the kinds they derive from, and the caught object itself.
#include "scan/exception_kind.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/le_reader.h"
#include "picture/malformed_picture.h"
#include "scan/crash_report.h"
#include "ui/recovery_stopped.h"
#include "volume/checks.h"
#include "volume/page_buffer.h"

namespace {

// Runs `thrower` and hands back what the classifier made of its exception. The result outlives the
// handler but the exception object may not, so callers look only at `kind` and at whether `error`
// is null; anything read through the object, such as the text, has to be taken inside the catch
// block.
CaughtException Classify(const std::function<void()>& thrower, std::string* text = nullptr) {
  try {
    thrower();
  } catch (...) {
    CaughtException caught = ClassifyCaughtException();
    if (text) *text = caught.Text();  // read while the handler runs
    return caught;
  }
  // Reached only when `thrower` returns normally. ADD_FAILURE records the failure without
  // returning, which the fatal macros could not do in a function that returns a value.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// A record with fixed contents, so that a test can recognise the address again in the caught
// object; only the code varies.
ExceptionRecord FaultRecord(uint32_t code) {
  ExceptionRecord record;
  record.code = code;
  record.address = 0x1234;
  record.parameters = {0, 0x10};
  return record;
}

}  // namespace

TEST(ExceptionKind, EveryKindTheCoreThrows) {
  // `text` is what Text() must give; it is empty for the two kinds that carry no `error`.
  struct Case {
    const char* what;
    std::function<void()> thrower;
    ExceptionKind kind;
    std::string text;
  } cases[] = {
      {"fatal volume error", [] { throw FatalVolumeError("MFT not understood", "Fatal Error"); },
       ExceptionKind::FatalVolume, ""},
      {"Abort at a check", [] { throw AssertExitException(); }, ExceptionKind::Abort,
       "AssertExit:  Assertion failed, so throwing exception"},
      {"access violation", [] { throw access_violation(FaultRecord(STATUS_ACCESS_VIOLATION)); },
       ExceptionKind::Fault, "Windows SEH structured exception"},
      {"other fault", [] { throw structured_exception(FaultRecord(STATUS_INTEGER_DIVIDE_BY_ZERO)); },
       ExceptionKind::Fault, "Windows SEH structured exception"},
      {"stopped recovery", [] { throw RecoveryStopped(); }, ExceptionKind::Stopped, "The recovery was stopped"},
      {"malformed picture", [] { throw MalformedPictureException(picture_error::kNotJpeg); },
       ExceptionKind::MalformedPicture, "Not a JPEG file"},
      {"buffer out of memory", [] { throw OutOfMemory("Can't allocate memory for buffer"); },
       ExceptionKind::OutOfMemory, "Can't allocate memory for buffer"},
      {"plain bad_alloc", [] { throw std::bad_alloc(); }, ExceptionKind::OutOfMemory, "std::bad_alloc"},
      {"damaged structure", [] { throw DamagedStructure("on-disk structure runs past its buffer"); },
       ExceptionKind::Error, "on-disk structure runs past its buffer"},
      {"runtime error", [] { throw std::runtime_error("Could not read MFT in LowLevelRecover"); },
       ExceptionKind::Error, "Could not read MFT in LowLevelRecover"},
      {"an int", [] { throw 42; }, ExceptionKind::Unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    const CaughtException caught = Classify(c.thrower, &text);
    EXPECT_EQ(caught.kind, c.kind);
    EXPECT_EQ(text, c.text);
    // Both sides are bools, so this checks each direction: for the thrown 42 both are true, for
    // std::bad_alloc both are false. A null `error` on any other kind fails as well.
    EXPECT_EQ(caught.error == nullptr, c.kind == ExceptionKind::FatalVolume || c.kind == ExceptionKind::Unknown);
  }
}

// Works inside the handler instead of through Classify, because fault() is read here and the
// thrown object must still be alive.
TEST(ExceptionKind, AFaultIsTheObjectThatWasThrown) {
  try {
    throw access_violation(FaultRecord(STATUS_ACCESS_VIOLATION));
  } catch (...) {
    const CaughtException caught = ClassifyCaughtException();
    // Fatal, since the checks below call fault(), which is meant for this kind only.
    ASSERT_EQ(caught.kind, ExceptionKind::Fault);
    EXPECT_EQ(caught.fault().record().code, STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(caught.fault().record().address, 0x1234u);
    // The derived description, not the base one: the object was not sliced.
    EXPECT_EQ(caught.fault().description(), access_violation(FaultRecord(STATUS_ACCESS_VIOLATION)).description());
  }
}

// Classifying must leave the handled exception current, so that a bare `throw` afterwards passes
// on the same exception with its type.
TEST(ExceptionKind, TheHandlerCanRethrowWhatItClassified) {
  EXPECT_THROW(
      {
        try {
          throw FatalVolumeError("x", "y");
        } catch (...) {
          // With any other kind nothing leaves the block, and EXPECT_THROW fails.
          if (ClassifyCaughtException().kind == ExceptionKind::FatalVolume) throw;
        }
      },
      FatalVolumeError);
}
