// A thumbnail the worker made, as the desktop program shows it: its pixels
// (already checked against the thumbnail's size by the protocol) as a wx
// image, and that image in the middle of the view's 160 x 120 field. Nothing
// here decodes a picture.
#pragma once

#include <wx/colour.h>
#include <wx/image.h>

#include "thumbnail/thumbnail_worker.h"

// The thumbnail's image; an invalid image unless it was Made as pixels.
wxImage ThumbnailPixelsImage(const WorkerThumbnail& thumbnail);

// `thumbnail` in the middle of a 160 x 120 field of `background`, its
// transparent parts showing the field: the shape the thumbnail view holds.
wxImage OnThumbnailField(const wxImage& thumbnail, const wxColour& background);
