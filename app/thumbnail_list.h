// The image list of the thumbnail view: image 0 is the placeholder (a white
// field crossed by both diagonals, "no thumbnail available"); every picture
// the picture rescue decodes (in the sandboxed thumbnail worker) adds its
// thumbnail, centred on the view's background. The list only grows: a later scan's thumbnails follow the
// earlier ones, whose indices stay valid.
#pragma once

#include <wx/colour.h>
#include <wx/imaglist.h>

#include "picture/thumbnail_maker.h"
#include "thumbnail/thumbnail_worker.h"

class ThumbnailImageList : public ThumbnailMaker {
 public:
  explicit ThumbnailImageList(const wxColour& background);

  wxImageList* images() { return &images_; }

  // Has the worker decode the picture and adds its thumbnail; index 0 (the
  // placeholder) when the picture is too large to decode, no worker runs or
  // the image list does not take it. Throws MalformedPictureException
  // "invalid Picture" when the bytes cannot be decoded or the worker failed
  // on them.
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override;

 private:
  wxImageList images_;
  wxColour background_;
  ThumbnailWorker worker_;
};

// The placeholder picture, 160 x 120.
wxBitmap PlaceholderThumbnail();
