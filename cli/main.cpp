// quorvel-cli: the command-line front end. Parses the options, fills the drive
// table, applies start-up's drive-argument rule and runs one subcommand.
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "resources/strings.h"
#include "scan/command_line.h"
#include "scan/library_versions.h"
#include "scan/own_file_system.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/populated_memory.h"
#include "volume/drive_table.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The error, then the command's synopsis and where its help is.
int UsageError(const std::string& text, const std::string& command) {
  std::fprintf(stderr, "quorvel-cli: %s\n%s", text.c_str(), CliUsageHint(command).c_str());
  return kExitUsage;
}

// Attaches every source path named to `drives`; false (after the error box) when one cannot be used.
bool AttachDriveSources(CliArgs& args, DriveTable& drives) {
  std::vector<std::string> kept;
  for (const std::string& arg : args.sources) {
    if (IsSwitchArgument(arg, HostPathExists)) continue;
    if (IsSourcePathArgument(arg, HostPathExists)) {
      std::string root;
      if (!ResolveCommandLineDrive({arg}, drives, &root)) return false;
    } else if (!DriveArgumentAccepted(arg)) {
      ShowBadDriveArgument();
      return false;
    }
    kept.push_back(arg);
  }
  args.sources = kept;
  return true;
}

// A graphical session: there the desktop's polkit agent can ask the user to
// authorise opening a device.
bool InDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int Dispatch(const CliArgs& args, const DriveTable& drives) {
  using Command = int (*)(const CliArgs&, const DriveTable&);
  Command command = nullptr;
  if (args.command == "drives") command = &RunDrives;
  else if (args.command == "info") command = &RunInfo;
  else if (args.command == "scan") command = &RunScan;
  else if (args.command == "recover") command = &RunRecover;
  if (!command) return UsageError("unknown command '" + args.command + "'", "");
  return command(args, drives);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareLargeHeap();
  // The user's locale for case folding (character classes) and the system's
  // error texts; numbers, dates and sorting stay in the C form (the JSON output
  // needs '.' decimal points). Loading only these two is quicker at start.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");

  std::string error;
  std::optional<CliArgs> parsed = ParseCliArgs(argc, argv, &error);
  if (!parsed) return UsageError(error, argc > 1 ? argv[1] : "");
  CliArgs args = *parsed;
  if (args.command == "help") {
    std::fputs(CliHelp(args.helpCommand).c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
  }
  if (args.command == "version") {
    std::printf("quorvel-cli %s\n%s\n", QUORVEL_VERSION, LibraryVersions().c_str());
    return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
  }

  CliInterface ui(args);
  try {
    DriveTable drives;
    drives.AskDiskService(InDesktopSession());
    UseOwnFileSystemTests(drives);
    drives.AddMachineDrives();
    if (args.command == "drives") {
      if (!AttachDriveSources(args, drives)) return kExitUsage;
    } else {
      std::string commandLineDrive;
      if (!ResolveCommandLineDrive(args.sources, drives, &commandLineDrive)) return kExitUsage;
      if (commandLineDrive.empty()) return UsageError(args.command + " needs a SOURCE", args.command);
      args.source = LastNonSwitchArgument(args.sources, HostPathExists);
      args.sourceIsPath = IsSourcePathArgument(args.source, HostPathExists);
      args.driveRoot = commandLineDrive;
      args.driveLetter = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(commandLineDrive[0])));
    }
    CliInterface::InstallInterruptHandler();
    return Dispatch(args, drives);
  } catch (const FatalVolumeError& e) {
    ShowFatalVolumeError(e);
    return kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-cli: %s\n", e.what());
    return kExitFailed;
  }
}
