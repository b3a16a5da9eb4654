// The wait dialog of one scan: opened by the scan, closed when it ends, also
// when it ends with an exception.
#pragma once

#include "ui/user_interface.h"

class WaitDialogScope {
 public:
  WaitDialogScope() { UI().WaitOpen(); }
  ~WaitDialogScope() { UI().WaitClose(); }
  WaitDialogScope(const WaitDialogScope&) = delete;
  WaitDialogScope& operator=(const WaitDialogScope&) = delete;
};
