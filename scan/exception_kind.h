// The kinds of exception the core throws, told apart in one place.
//
// A handler that must let some kinds through and keep others catches
// everything, asks ClassifyCaughtException() what it caught and switches on
// the kind, instead of listing catch clauses whose order decides the outcome.
#pragma once

#include <exception>
#include <string>

class structured_exception;

enum class ExceptionKind {
  FatalVolume,       // FatalVolumeError: the program cannot go on with the volume and ends
  Abort,             // AssertExitException: Abort at an internal consistency check
  Fault,             // structured_exception: a processor fault turned into an exception
  Stopped,           // RecoveryStopped: the user stopped a recovery
  SourceShrank,      // SourceShrankError: the source became shorter while it was read; the operation ends
  MalformedPicture,  // MalformedPictureException: bytes that are no valid picture
  OutOfMemory,       // std::bad_alloc, OutOfMemory included
  Error,             // any other std::exception: a data error of the lower layers
  Unknown,           // anything else that was thrown
};

struct CaughtException {
  ExceptionKind kind = ExceptionKind::Unknown;
  // The exception object of the handler that classified it, valid while that
  // handler runs; null for FatalVolume and Unknown, which are no std::exception.
  const std::exception* error = nullptr;

  // what() of the exception; empty when it is no std::exception.
  std::string Text() const { return error ? error->what() : std::string(); }
  // The fault itself; only for kind Fault.
  const structured_exception& fault() const;
};

// What the exception being handled is. Call it only inside a catch block.
CaughtException ClassifyCaughtException();

// Whether an exception met while one directory of a scan is read ends the
// scan (the volume is gone, memory ran out, the source shrank: the scan ends
// with what it found); any other abandons that directory, and the scan goes on.
bool EndsTheScan(ExceptionKind kind);
