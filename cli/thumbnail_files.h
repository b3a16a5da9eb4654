// Thumbnails written as files: each entry's thumbnail becomes DIR/N.png,
// N being the entry number (quorvel-cli scan --thumbnails DIR). The pictures
// are decoded by the sandboxed thumbnail worker, never in this process.
//
// A file is always created new: an existing DIR/N.png (a file, a hard link
// to a file elsewhere, a symbolic link) is left as it is and reported as a
// thumbnail that could not be written, naming it.
#pragma once

#include <string>

#include "picture/thumbnail_maker.h"
#include "thumbnail/thumbnail_worker.h"

class ThumbnailFiles : public ThumbnailMaker {
 public:
  // Writes into the existing directory `directory`, decoding through `worker`.
  ThumbnailFiles(ThumbnailWorker& worker, std::string directory) : worker_(worker), directory_(std::move(directory)) {}

  // Decodes the picture and writes its thumbnail. Throws
  // MalformedPictureException "invalid Picture" when the bytes cannot be
  // decoded or the worker failed on them; a picture too large to decode,
  // or a file that cannot be written, keeps the placeholder and is counted.
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override;

  int written() const { return written_; }
  int failures() const { return failures_; }
  // The first failure: the file and the system's reason.
  const std::string& firstFailure() const { return firstFailure_; }
  // Pictures that were not decoded for their size.
  int tooLarge() const { return tooLarge_; }

 private:
  ThumbnailWorker& worker_;
  std::string directory_;
  int written_ = 0;
  int failures_ = 0;
  int tooLarge_ = 0;
  std::string firstFailure_;
};
