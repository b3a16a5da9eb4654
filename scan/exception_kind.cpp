#include "scan/exception_kind.h"

#include <new>

#include "picture/malformed_picture.h"
#include "scan/crash_report.h"
#include "ui/recovery_stopped.h"
#include "volume/checks.h"
#include "volume/read_state.h"

CaughtException ClassifyCaughtException() {
  // Rethrowing the exception being handled throws the same object again, so
  // the pointer kept below stays valid while the caller's handler runs.
  // Derived kinds come before the kinds they derive from.
  try {
    throw;
  } catch (const FatalVolumeError&) {
    return {ExceptionKind::FatalVolume, nullptr};
  } catch (const AssertExitException& e) {
    return {ExceptionKind::Abort, &e};
  } catch (const structured_exception& e) {
    return {ExceptionKind::Fault, &e};
  } catch (const RecoveryStopped& e) {
    return {ExceptionKind::Stopped, &e};
  } catch (const SourceShrankError& e) {
    return {ExceptionKind::SourceShrank, &e};
  } catch (const MalformedPictureException& e) {
    return {ExceptionKind::MalformedPicture, &e};
  } catch (const std::bad_alloc& e) {
    return {ExceptionKind::OutOfMemory, &e};
  } catch (const std::exception& e) {
    return {ExceptionKind::Error, &e};
  } catch (...) {
    return {ExceptionKind::Unknown, nullptr};
  }
}

const structured_exception& CaughtException::fault() const { return dynamic_cast<const structured_exception&>(*error); }

bool EndsTheScan(ExceptionKind kind) {
  switch (kind) {
    case ExceptionKind::FatalVolume:
    case ExceptionKind::OutOfMemory:  // reported, never taken for a damaged directory
    case ExceptionKind::SourceShrank:
      return true;
    case ExceptionKind::Abort:
    case ExceptionKind::Fault:
    case ExceptionKind::Stopped:
    case ExceptionKind::MalformedPicture:
    case ExceptionKind::Error:
    case ExceptionKind::Unknown:
      break;
  }
  return false;
}
