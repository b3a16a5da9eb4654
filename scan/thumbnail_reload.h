// Thumbnails made again after a picture rescue, for pictures whose thumbnail
// the view no longer keeps (its cache is bounded): the picture is read again
// from the drive it was found on, measured by the analyzer as the picture
// steps do, and handed to a ThumbnailMaker. Nothing here shows a box: a
// picture that cannot be read again keeps the placeholder.
#pragma once

#include <cstdint>
#include <memory>

class COrvaneDoc;
class PictureAnalyzer;
class ThumbnailMaker;
class VolumeSession;

class ThumbnailReload {
 public:
  explicit ThumbnailReload(const COrvaneDoc& doc);
  virtual ~ThumbnailReload();
  ThumbnailReload(const ThumbnailReload&) = delete;
  ThumbnailReload& operator=(const ThumbnailReload&) = delete;

  // Reads entry `itemNum`'s picture again (loading its drive when another one
  // or none is loaded) and gives it to maker.MakeThumbnail. False when the
  // entry is outside the list, its drive cannot be loaded, or the picture
  // cannot be read or decoded.
  virtual bool Remake(int32_t itemNum, ThumbnailMaker& maker);
  // Frees the loaded volume; the next Remake loads it again.
  void Release();

 private:
  const COrvaneDoc& doc_;
  std::unique_ptr<VolumeSession> volume_;
  char letter_ = 0;
  std::unique_ptr<PictureAnalyzer> analyzer_;
};
