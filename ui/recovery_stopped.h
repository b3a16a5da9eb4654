// The user stopped a recovery (UI().StopRequested()) while a file was being
// written; that file has been removed. Recovery asks between blocks of data,
// since it pumps no messages.
#pragma once

#include <stdexcept>

class RecoveryStopped : public std::runtime_error {
 public:
  RecoveryStopped() : std::runtime_error("The recovery was stopped") {}
};
