/*
 * Fills the image list that the thumbnail view draws from. The constructor adds the drawn
 * placeholder before anything else, which fixes it at index 0, the index MakeThumbnail falls back
 * on. MakeThumbnail has the worker decode a picture, lays the pixels on the background colour and
 * appends the result.
 */
#include "app/thumbnail_list.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "picture/picture_analyzer.h"
#include "picture/malformed_picture.h"
#include "thumbnail/thumbnail_image.h"

namespace {
// The image list grows by this many images at a time.
constexpr int kGrowBy = 400;
}  // namespace

wxBitmap PlaceholderThumbnail() {
  wxBitmap bitmap(kThumbnailBoxWidth, kThumbnailBoxHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(96, 96, 96), 1));
  dc.DrawLine(0, 0, kThumbnailBoxWidth, kThumbnailBoxHeight);
  // DrawLine leaves out its end point, so the line aims one pixel past the corner: in a 160 x 120
  // box it runs from (159, 0) towards (-1, 120).
  dc.DrawLine(kThumbnailBoxWidth - 1, 0, -1, kThumbnailBoxHeight);
  dc.SetFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
  dc.SetTextForeground(*wxBLACK);
  const wxString lines[] = {"no thumbnail", "available"};
  int y = kThumbnailBoxHeight / 2 - dc.GetCharHeight();
  for (const wxString& line : lines) {
    const wxSize size = dc.GetTextExtent(line);
    const int x = (kThumbnailBoxWidth - size.GetWidth()) / 2;
    // The words on white, so that the diagonals do not cross them.
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawRectangle(x - 2, y, size.GetWidth() + 4, size.GetHeight());
    dc.DrawText(line, x, y);
    y += size.GetHeight();
  }
  // The bitmap has to leave the DC before it is handed out and used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

ThumbnailImageList::ThumbnailImageList(const wxColour& background)
    : images_(kThumbnailBoxWidth, kThumbnailBoxHeight, false, kGrowBy), background_(background) {
  images_.Add(PlaceholderThumbnail());
}

ThumbnailResult ThumbnailImageList::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t) {
  const WorkerThumbnail made =
      worker_.Make(analyzer.ThumbnailKind(), ThumbnailOutput::Pixels, analyzer.ThumbnailLength(),
                   [&analyzer](uint64_t offset, MutableByteSpan out) { return analyzer.ReadThumbnail(offset, out); });
  if (made.outcome == ThumbnailOutcome::Invalid || made.outcome == ThumbnailOutcome::Failed)
    throw MalformedPictureException(picture_error::kInvalidPicture);
  ThumbnailResult result;
  result.width = made.width;
  result.height = made.height;
  const wxImage image = ThumbnailPixelsImage(made);
  if (!image.IsOk()) return result;  // too large to decode, or no worker: the placeholder
  const int before = images_.GetImageCount();
  const int index = images_.Add(wxBitmap(OnThumbnailField(image, background_), 24));
  // The count is compared as well as the index, so that an Add which took nothing gives the
  // placeholder: with 5 images before, index 5 counts only if there are now 6.
  result.index = index >= 0 && images_.GetImageCount() > before ? index : 0;
  return result;
}
