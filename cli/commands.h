// The subcommands of quorvel-cli. Each returns the exit status:
// 0 done, 1 the scan or recovery failed, 2 usage or drive-argument error.
// By the time they run, args.driveLetter names the attached drive of `drives`,
// the program's drive table.
#pragma once

#include "cli/cli_options.h"
#include "volume/drive_table.h"

int RunDrives(const CliArgs& args, const DriveTable& drives);
int RunInfo(const CliArgs& args, const DriveTable& drives);
int RunScan(const CliArgs& args, const DriveTable& drives);
int RunRecover(const CliArgs& args, const DriveTable& drives);
