// The image list of the thumbnail view: image 0 is the placeholder (a white
// field crossed by both diagonals, "no thumbnail available"); every picture
// the picture rescue decodes adds its thumbnail, centred on the view's
// background. The list only grows: a later scan's thumbnails follow the
// earlier ones, whose indices stay valid.
#pragma once

#include <wx/colour.h>
#include <wx/imaglist.h>

#include "picture/thumbnail_maker.h"

class ThumbnailImageList : public ThumbnailMaker {
 public:
  explicit ThumbnailImageList(const wxColour& background);

  wxImageList* images() { return &images_; }

  // Decodes the picture and adds its thumbnail; index 0 (the placeholder)
  // when the image list does not take it.
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override;

 private:
  wxImageList images_;
  wxColour background_;
};

// The placeholder picture, 160 x 120.
wxBitmap PlaceholderThumbnail();
