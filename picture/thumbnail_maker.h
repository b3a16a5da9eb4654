// Where the picture rescue's thumbnails are made. The decoder lives outside
// the core (thumbnail/, through wx's image handlers); the core only asks for a
// thumbnail of the picture the analyzer has just measured.
#pragma once

#include <cstdint>

class PictureAnalyzer;

// What one thumbnail came to: the index of its image (0 = the placeholder,
// the picture was decoded but its image could not be kept) and the picture's
// size in pixels as decoded.
struct ThumbnailResult {
  int32_t index = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class ThumbnailMaker {
 public:
  virtual ~ThumbnailMaker() = default;

  // Decodes the picture `analyzer` has just measured (its ThumbnailData) and
  // keeps its thumbnail for entry `itemNum`. Throws MalformedPictureException
  // "invalid Picture" when the bytes cannot be decoded.
  virtual ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) = 0;
};
