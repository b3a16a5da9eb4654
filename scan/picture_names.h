// The names the picture rescue keeps: pictures by their extension.
#pragma once

#include <string_view>

#include "base/utf8_chars.h"

// True when `name` ends, ignoring case, in .jpg, .tif, .nef, .png, .gif, .psd,
// .bmp, .jpeg, .tiff or .gif89a.
inline bool HasPictureExtension(std::string_view name) {
  static constexpr std::string_view kEndings[] = {".jpg", ".tif",  ".nef",  ".png",   ".gif",
                                                  ".psd", ".bmp",  ".jpeg", ".tiff", ".gif89a"};
  for (std::string_view ending : kEndings) {
    if (name.size() >= ending.size() && EqualsIgnoringAsciiCase(name.substr(name.size() - ending.size()), ending))
      return true;
  }
  return false;
}
