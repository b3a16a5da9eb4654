/*
 * Turns decoded pictures into equally sized images in one list and returns their indices. The
 * constructor adds the placeholder first, so index 0 is a real picture. MakeThumbnail relies on
 * that order when it answers 0 for an image the list refused.
 */
#include "app/thumbnail_list.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "picture/picture_analyzer.h"
#include "thumbnail/thumbnail_decoder.h"

namespace {
// The image list grows by this many images at a time.
constexpr int kGrowBy = 400;
}  // namespace

wxBitmap PlaceholderThumbnail() {
  wxBitmap bitmap(kThumbnailWidth, kThumbnailHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(96, 96, 96), 1));
  dc.DrawLine(0, 0, kThumbnailWidth, kThumbnailHeight);
  // DrawLine omits its end point, so this aims one pixel outside: from x 159 to -1 at width 160.
  dc.DrawLine(kThumbnailWidth - 1, 0, -1, kThumbnailHeight);
  dc.SetFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
  dc.SetTextForeground(*wxBLACK);
  const wxString lines[] = {"no thumbnail", "available"};
  int y = kThumbnailHeight / 2 - dc.GetCharHeight();
  for (const wxString& line : lines) {
    const wxSize size = dc.GetTextExtent(line);
    const int x = (kThumbnailWidth - size.GetWidth()) / 2;
    // The words on white, so that the diagonals do not cross them.
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawRectangle(x - 2, y, size.GetWidth() + 4, size.GetHeight());
    dc.DrawText(line, x, y);
    y += size.GetHeight();
  }
  // Released from the DC before the bitmap is handed out.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

ThumbnailImageList::ThumbnailImageList(const wxColour& background)
    : images_(kThumbnailWidth, kThumbnailHeight, false, kGrowBy), background_(background) {
  images_.Add(PlaceholderThumbnail());
}

ThumbnailResult ThumbnailImageList::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t) {
  const DecodedThumbnail decoded = DecodeThumbnail(analyzer.ThumbnailData());
  ThumbnailResult result;
  result.width = decoded.width;
  result.height = decoded.height;
  const int before = images_.GetImageCount();
  const int index = images_.Add(wxBitmap(OnThumbnailField(decoded.image, background_), 24));
  // Add gives -1 on failure, and an index counts only if the list also grew; width and height are
  // reported either way.
  result.index = index >= 0 && images_.GetImageCount() > before ? index : 0;
  return result;
}
