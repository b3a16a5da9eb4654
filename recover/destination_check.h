// Making sure a recovery's destination folder can take the files before the
// first one is written, so that a folder that cannot be made or written to is
// reported once, naming it, instead of once for every file.
#pragma once

#include <string>

// Creates `directory` (a POSIX path) and its missing parents without showing
// anything, then checks that files can be created in it. Returns the empty
// string when they can, else the system's reason ("Permission denied", "Not a
// directory", "Read-only file system", ...).
std::string PrepareDestinationDirectory(const std::string& directory);

// The one message shown when the destination cannot be used.
std::string DestinationProblemText(const std::string& directory, const std::string& reason);
