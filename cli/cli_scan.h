// The scan behind `quorvel-cli scan` and `quorvel-cli recover`.
#pragma once

#include <vector>

#include "cli/cli_options.h"

class COrvaneDoc;
class DriveTable;

// Fills `doc` from the options (drive, pattern, method, skip-temp) and runs one
// scan with ScanDrives. Returns the exit status: 0 done, 1 when the scan failed,
// was cancelled or its method is not available, 2 for an invalid pattern (after
// its message).
int RunCliScan(const CliArgs& args, const DriveTable& drives, COrvaneDoc& doc);

// The drives the scan reads: every partition of a SOURCE path that holds a
// partition table, in order (only partition N with --partition N), else the
// one drive. Empty after the message when --partition names none.
std::vector<char> ScanLetters(const CliArgs& args, const DriveTable& drives);
