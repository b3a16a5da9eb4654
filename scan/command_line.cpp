#include "scan/command_line.h"

#include <sys/stat.h>

#include "base/utf16_text.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/drive_table.h"

bool IsSourcePathArgument(const std::string& arg, const std::function<bool(const std::string&)>& pathExists) {
  if (arg.empty() || arg[0] == '-') return false;
  // A word without '/' is a file or device of the current folder when one of
  // that name exists, unless it has a drive letter's form, which keeps its
  // meaning whatever the folder holds.
  if (arg.find('/') == std::string::npos) return !DriveArgumentAccepted(arg) && pathExists && pathExists(arg);
  if (arg[0] != '/') return true;
  if (arg.find('/', 1) != std::string::npos) return true;
  return pathExists && pathExists(arg);
}

bool IsSwitchArgument(const std::string& arg, const std::function<bool(const std::string&)>& pathExists) {
  if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return false;
  return !IsSourcePathArgument(arg, pathExists);
}

std::string LastNonSwitchArgument(const std::vector<std::string>& args,
                                  const std::function<bool(const std::string&)>& pathExists) {
  std::string last;
  for (const std::string& arg : args) {
    // "ALL" and "NOPROMPT" are known switches, but no switch has any effect.
    if (IsSwitchArgument(arg, pathExists)) continue;
    last = arg;
  }
  return last;
}

bool DriveArgumentAccepted(const std::string& arg) {
  size_t length = Utf16Units(arg);
  if (length <= 1) return true;
  // With length 2 or 3 the second and third units are the last one or two bytes
  // exactly when they are ':' and '\' (ASCII never occurs inside a multi-byte sequence).
  if (length == 2) return arg.size() >= 2 && arg[arg.size() - 1] == ':';
  if (length == 3) return arg.size() >= 3 && arg[arg.size() - 2] == ':' && arg[arg.size() - 1] == '\\';
  return false;
}

void ShowBadDriveArgument() {
  OwnerlessMessageBox(IDS_BAD_COMMAND_LINE, LoadStringOr(IDS_BAD_COMMAND_LINE, "Command line argument must be a drive letter"),
                      LoadStringOr(IDS_ERROR_CAPTION, "Parameter wrong"), MB_OK | MB_SETFOREGROUND);
}

bool HostPathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool ResolveCommandLineDrive(const std::vector<std::string>& args, DriveTable& drives, std::string* commandLineDrive) {
  std::string arg = LastNonSwitchArgument(args, HostPathExists);
  if (IsSourcePathArgument(arg, HostPathExists)) {
    int error = 0;
    std::string detail;
    char letter = drives.Attach(arg, &error, &detail);
    if (letter == 0) {
      std::string text = LoadStringOr(IDS_CANNOT_OPEN_FILE, "Could not open the specified file");
      text += "\n" + arg + ": " + (detail.empty() ? LastErrorText(error) : detail);
      OwnerlessMessageBox(IDS_CANNOT_OPEN_FILE, text, LoadStringOr(IDS_ERROR_CAPTION, "Parameter wrong"), MB_OK | MB_SETFOREGROUND);
      return false;
    }
    *commandLineDrive = std::string(1, letter) + ":\\";
    return true;
  }
  if (!DriveArgumentAccepted(arg)) {
    ShowBadDriveArgument();
    return false;
  }
  *commandLineDrive = arg;
  return true;
}
