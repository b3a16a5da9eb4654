// Names for pictures carved without one, by when they were taken and the
// camera that took them: "2008-10-22 16.28.05 NIKON D70.jpg".
#pragma once

#include <string>

#include "base/filetime.h"

// The time as "YYYY-MM-DD HH.MM.SS", then a space and `camera` when it is not
// empty, then the extension of `startName` (".jpg" of "?.jpg"); empty when
// the time is 0 or no date. The camera is the picture's own text: the name is
// made safe, as every recovered name is, when the file is created.
std::string DateName(FILETIME taken, const std::string& camera, const std::string& startName);
