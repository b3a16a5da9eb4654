// The libraries the program runs with and their versions, for --version.
#pragma once

#include <string>

// "libblkid 2.38.1, libewf 20140813": the versions of the libraries loaded
// (libblkid's own answer at run time, libewf's).
std::string LibraryVersions();
