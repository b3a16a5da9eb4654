// The subcommands of quorvel-cli. Each returns the exit status:
// 0 done, 1 the scan or recovery failed, 2 usage or drive-argument error.
// By the time they run, args.driveLetter names the attached drive.
#pragma once

#include "cli/cli_options.h"

int RunDrives(const CliArgs& args);
int RunInfo(const CliArgs& args);
int RunScan(const CliArgs& args);
int RunRecover(const CliArgs& args);
