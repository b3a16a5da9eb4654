// The drive argument of the command line, shared by the desktop program and
// quorvel-cli: which drive the first scan takes, attached to the drive table
// when it is a source path.
//
// At most one argument counts: the last one that is not a switch. A switch
// starts with '/' or '-' and has no effect. An argument containing '/' that is
// not a switch is a source path (an image file or a block device), and so is
// a word without '/' that names an existing file or device ("card.img"),
// unless it has a drive letter's form: X, X: and X:\ are drive letters even
// when a file of that name exists (./C names the file). A source path is
// attached to the next free drive letter and stands for that drive. Anything
// else must be a drive letter in the form X, X: or X:\ (lengths counted in
// UTF-16 units); only its first character is used later.
#pragma once

#include <functional>
#include <string>
#include <vector>

class DriveTable;

// True when `arg` is a source path rather than a drive argument or a switch.
// An argument that starts with '/' is a source path only when it holds a second
// '/' or `pathExists` says it names something on this machine ("/card.img");
// one without '/' only when `pathExists` says so and it is not of a drive
// letter's form.
bool IsSourcePathArgument(const std::string& arg,
                          const std::function<bool(const std::string&)>& pathExists = nullptr);

// True for a switch ("/ALL", "-noprompt", "--whatever"): '/' or '-' first, and not a source path.
bool IsSwitchArgument(const std::string& arg,
                      const std::function<bool(const std::string&)>& pathExists = nullptr);

// The last non-switch argument; empty when there is none.
std::string LastNonSwitchArgument(const std::vector<std::string>& args,
                                  const std::function<bool(const std::string&)>& pathExists = nullptr);

// The form test of a drive argument: length 0 or 1; length 2 with ':' second;
// length 3 with ':' second and '\' third. The first character is not tested.
bool DriveArgumentAccepted(const std::string& arg);

// The start-up step of both front ends: takes the last non-switch argument of
// `args` (the program name excluded), attaches it to `drives` when it is a source path, and
// checks its form. On success returns true and sets *commandLineDrive to the
// argument as typed, or to the attached letter's root path ("E:\") for a source
// path; empty when no argument was given. On failure shows the error box
// (string 144 under caption 134 for a malformed drive argument, string 145 with
// the reason for a source path that cannot be used) and returns false; the
// caller then ends with exit status 2.
bool ResolveCommandLineDrive(const std::vector<std::string>& args, DriveTable& drives, std::string* commandLineDrive);

// The box of a malformed drive argument: string 144 under caption 134.
void ShowBadDriveArgument();

// True when `path` names something on this machine (stat succeeds).
bool HostPathExists(const std::string& path);
