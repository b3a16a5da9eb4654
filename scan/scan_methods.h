// Which scan methods this build can run. The scan-method dialog offers only
// these, and a method that cannot run is never kept for "Scan again".
#pragma once

#include "ui/scan_method.h"

// True when a scan with `method` can run: every method is built in.
bool ScanMethodAvailable(ScanMethod method);
