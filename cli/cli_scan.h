// The scan behind `quorvel-cli scan` and `quorvel-cli recover`, and the two
// output formats of the found-file list.
#pragma once

#include <cstdio>
#include <string>

#include "cli/cli_options.h"

class COrvaneDoc;
struct FoundFileList;

// Fills `doc` from the options (drive, pattern, method, skip-temp) and runs one
// scan with ScanDrives. Returns the exit status: 0 done, 1 when the scan failed,
// was cancelled or its method is not available, 2 for an invalid pattern (after
// its message).
int RunCliScan(const CliArgs& args, COrvaneDoc& doc);

// One JSON object (one line, ending in "\n") per entry of the list, in entry
// order; names and directories escaped by JsonString.
std::string JsonEntry(const FoundFileList& list, size_t itemNum);
// JsonEntry's line added to the end of `line`.
void AppendJsonEntry(std::string& line, const FoundFileList& list, size_t itemNum);
