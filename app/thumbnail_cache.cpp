/*
 * Has the worker decode pictures and keeps the finished bitmaps in a least-recently-used cache.
 * The list holds the bitmaps in order of use and the map points at the list's nodes, so both must
 * gain and lose an item together. Failures are remembered apart from the bitmaps and do not count
 * towards the capacity.
 */
#include "app/thumbnail_cache.h"

#include <wx/dcmemory.h>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"
#include "thumbnail/thumbnail_image.h"
#include "thumbnail/thumbnail_protocol.h"

wxBitmap PlaceholderThumbnail() {
  wxBitmap bitmap(kThumbnailBoxWidth, kThumbnailBoxHeight, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(160, 160, 160), 1));
  dc.DrawLine(0, 0, kThumbnailBoxWidth, kThumbnailBoxHeight);
  // DrawLine leaves out its end point, so the end lies one pixel outside the bitmap, here at x =
  // -1.
  dc.DrawLine(kThumbnailBoxWidth - 1, 0, -1, kThumbnailBoxHeight);
  dc.SetFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS));
  dc.SetTextForeground(*wxBLACK);
  const wxString lines[] = {"no thumbnail", "available"};
  // One text line above the middle, so that the two lines straddle it: with a height of 120 and
  // 14-pixel lines they start at 46 and 60.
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
  // The bitmap has to leave the DC before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

ThumbnailCache::ThumbnailCache(const wxColour& field, size_t capacity)
    : field_(field), capacity_(capacity < 1 ? 1 : capacity) {}

ThumbnailResult ThumbnailCache::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) {
  // Decoded in the sandboxed worker, never in this process.
  const WorkerThumbnail made =
      worker_.Make(analyzer.ThumbnailKind(), ThumbnailOutput::Pixels, analyzer.ThumbnailLength(),
                   [&analyzer](uint64_t offset, MutableByteSpan out) { return analyzer.ReadThumbnail(offset, out); },
                   analyzer.ThumbnailOrientation());
  if (made.outcome == ThumbnailOutcome::Invalid || made.outcome == ThumbnailOutcome::Failed) {
    MarkFailed(itemNum);
    throw MalformedPictureException(picture_error::kInvalidPicture);
  }
  ThumbnailResult result;
  result.width = made.width;
  result.height = made.height;
  const wxImage image = ThumbnailPixelsImage(made);
  if (!image.IsOk()) {  // too large to decode, or no worker: the placeholder
    MarkFailed(itemNum);
    return result;
  }
  Keep(itemNum, wxBitmap(OnThumbnailField(image, field_), 24));
  result.index = 1;  // a thumbnail was made (0 is the placeholder)
  return result;
}

// Replaces an item already held even while the earliest are being kept, since that needs no extra
// room.
void ThumbnailCache::Keep(int32_t itemNum, wxBitmap bitmap) {
  if (auto found = byItem_.find(itemNum); found != byItem_.end()) {
    recent_.erase(found->second);
    byItem_.erase(found);
  } else if (keepEarliest_ && byItem_.size() >= capacity_) {
    // A thumbnail dropped for lack of room is not a failure; without the mark it can be made
    // later.
    failed_.erase(itemNum);
    return;
  }
  recent_.emplace_front(itemNum, std::move(bitmap));
  byItem_[itemNum] = recent_.begin();
  failed_.erase(itemNum);
  while (byItem_.size() > capacity_) {
    // The map goes first, as its key is read from the node that pop_back destroys.
    byItem_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

const wxBitmap* ThumbnailCache::Find(int32_t itemNum) {
  auto found = byItem_.find(itemNum);
  if (found == byItem_.end()) return nullptr;
  // Splicing moves the node without copying the bitmap and leaves the map's iterators valid. The
  // pointer returned lasts until the item is replaced, evicted or cleared.
  recent_.splice(recent_.begin(), recent_, found->second);
  return &found->second->second;
}

void ThumbnailCache::Clear() {
  recent_.clear();
  byItem_.clear();
  failed_.clear();
}
