// The libraries the program runs with and their versions, for --version.
#pragma once

#include <string>

// "libblkid 2.38.1, libewf 20140813, libjpeg-turbo 2.1.5": the versions of
// the libraries loaded (libblkid's and libewf's own answers at run time) and
// of the JPEG decoder the program was built with.
std::string LibraryVersions();
