// The name of the camera that took a picture, from its EXIF maker and model:
// the model alone when it already begins with the maker's first word
// ("NIKON CORPORATION", "NIKON D70" -> "NIKON D70"), else the maker's first
// word and the model ("Apple", "iPhone 12" -> "Apple iPhone 12"). Runs of
// white space and control characters become one space; the ends are trimmed.
// The text is outside input: whoever makes a file name of it makes it safe.
#pragma once

#include <string>
#include <string_view>

std::string CameraName(std::string_view make, std::string_view model);
