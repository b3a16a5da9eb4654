// The thumbnails of the grid, kept for a bounded number of pictures: the most
// recently drawn ones stay, the others are made again when they come back
// into view. Each is the picture letterboxed on the grid's neutral field.
//
// It is the ThumbnailMaker the picture rescue hands its pictures to, so the
// first screens' thumbnails are there when the scan ends; a picture that
// could not be decoded is remembered, so that it is not tried again.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

#include <cstdint>
#include <list>
#include <unordered_map>
#include <unordered_set>

#include "picture/thumbnail_maker.h"
#include "thumbnail/thumbnail_worker.h"

class ThumbnailCache : public ThumbnailMaker {
 public:
  ThumbnailCache(const wxColour& field, size_t capacity);

  // Has the thumbnail worker decode the picture the analyzer measured and
  // keeps it for `itemNum`. Throws MalformedPictureException when the bytes
  // cannot be decoded or the worker failed on them (the entry is then
  // remembered as failed); a picture too large to decode, or no worker,
  // leaves the placeholder.
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override;

  // The thumbnail of `itemNum`, or null when none is kept; a hit makes it the
  // most recently used.
  const wxBitmap* Find(int32_t itemNum);
  bool Failed(int32_t itemNum) const { return failed_.count(itemNum) != 0; }
  void MarkFailed(int32_t itemNum) { failed_.insert(itemNum); }
  // While set, a full cache keeps what it holds and drops new thumbnails
  // (during a scan); otherwise the least recently used one makes room.
  void SetKeepEarliest(bool keep) { keepEarliest_ = keep; }
  // Forgets everything (a new scan numbers its entries anew).
  void Clear();
  size_t size() const { return byItem_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  void Keep(int32_t itemNum, wxBitmap bitmap);

  wxColour field_;
  size_t capacity_;
  bool keepEarliest_ = false;
  std::list<std::pair<int32_t, wxBitmap>> recent_;  // most recently used first
  std::unordered_map<int32_t, std::list<std::pair<int32_t, wxBitmap>>::iterator> byItem_;
  std::unordered_set<int32_t> failed_;
  ThumbnailWorker worker_;
};

// The placeholder picture, 160 x 120: "no thumbnail available".
wxBitmap PlaceholderThumbnail();
