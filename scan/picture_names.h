// The names the picture rescue keeps: pictures by their extension.
#pragma once

#include <string_view>

#include "base/utf8_chars.h"

// True when `name` ends, ignoring case, in .jpg, .tif, .nef, .png, .gif, .psd,
// .bmp, .jpeg, .tiff or .gif89a, or in the extension of a picture or video
// kind a camera or phone writes (.heic, .mp4, .mov, .cr2, .dng ...).
inline bool HasPictureExtension(std::string_view name) {
  static constexpr std::string_view kEndings[] = {
      ".jpg", ".tif", ".nef", ".png", ".gif", ".psd", ".bmp", ".jpeg", ".tiff", ".gif89a", ".heic", ".heif",
      ".hif", ".avif", ".cr3", ".mp4", ".m4v", ".mov", ".3gp", ".3g2", ".avi", ".nrw", ".cr2", ".arw",
      ".sr2", ".srf", ".dng", ".orf", ".rw2", ".pef", ".raf"};
  for (std::string_view ending : kEndings) {
    if (name.size() >= ending.size() && EqualsIgnoringAsciiCase(name.substr(name.size() - ending.size()), ending))
      return true;
  }
  return false;
}
