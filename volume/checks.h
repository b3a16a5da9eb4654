// Internal consistency checks and the last-error box.
//
// A failed check tells the user where and what failed and offers Abort (throws
// AssertExit, caught by the running operation's top-level handler) or Ignore
// (the code goes on as if the check had passed). QCHECK captures the file, the
// line and the condition exactly as written at the check site.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The exception Abort throws: a std::exception with the message
// "AssertExit:  Assertion failed, so throwing exception".
class AssertExitException : public std::exception {
 public:
  const char* what() const noexcept override;
};

// Shows the three-line check box; returns 1 for Abort, 0 for Retry or Ignore.
int ConsistencyCheck(const char* sourceFile, int line, const char* conditionText);
[[noreturn]] void AssertExit();

// The source path as the build names it, relative to the source tree ("ntfs/mft_record.cpp").
const char* CheckSourcePath(const char* file);

#define QCHECK(condition)                                                                  \
  do {                                                                                     \
    if (!(condition) && ConsistencyCheck(CheckSourcePath(__FILE__), __LINE__, #condition)) \
      AssertExit();                                                                        \
  } while (0)

// A check whose condition text is given apart from the code (the text a user
// sees must stay the same when the expression is written differently here).
#define QCHECK_TEXT(condition, text)                                                    \
  do {                                                                                  \
    if (!(condition) && ConsistencyCheck(CheckSourcePath(__FILE__), __LINE__, (text))) \
      AssertExit();                                                                     \
  } while (0)

// The system's errors are values: a call that fails returns (or hands back
// through an `int* error` argument) the errno-style code of its failure, and
// the caller shows it or not. Nothing keeps a last error on the side.

// Hands `code` back through `error` when the caller asked for it (null: not).
inline void SetErrorCode(int* error, int code) {
  if (error) *error = code;
}

// Shows the system's text for the error `code` a call gave in an OK box;
// nothing for 0; string 175 "Unknown System Error" when the system has no text.
void ShowLastError(int code);
// The text ShowLastError would show for `code` ("" for 0).
std::string LastErrorText(int code);

// A volume the program cannot go on with (the MFT or the volume bitmap not
// understood, an MFT extension that cannot be read, no memory to open a
// volume). Thrown by FatalExit; the front ends show the box
// (ShowFatalVolumeError) and end: the desktop program closes, quorvel-cli
// exits with status 1. It is no std::exception, so that the scans' and the
// recovery's handlers, which go on after a damaged file, never take it for one.
class FatalVolumeError {
 public:
  FatalVolumeError(std::string text, std::string caption) : text_(std::move(text)), caption_(std::move(caption)) {}
  const std::string& text() const { return text_; }
  const std::string& caption() const { return caption_; }

 private:
  std::string text_;
  std::string caption_;
};

// Throws FatalVolumeError (the unrecoverable states).
[[noreturn]] void FatalExit(const std::string& text, const std::string& caption);

// The box of a fatal volume error: its text under its caption, with the stop icon.
void ShowFatalVolumeError(const FatalVolumeError& error);
