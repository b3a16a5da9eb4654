// Thumbnails written as files: each entry's thumbnail becomes DIR/N.png,
// N being the entry number (quorvel-cli scan --thumbnails DIR).
#pragma once

#include <string>

#include "cli/thumbnail_module_loader.h"
#include "picture/thumbnail_maker.h"

class ThumbnailFiles : public ThumbnailMaker {
 public:
  // Writes into the existing directory `directory`, decoding through `module`.
  ThumbnailFiles(const ThumbnailModule& module, std::string directory)
      : module_(module), directory_(std::move(directory)) {}

  // Decodes the picture (MalformedPictureException "invalid Picture" when it
  // cannot be) and writes its thumbnail, replacing a file of that name. A file
  // that cannot be written is remembered (failures()), not taken as damage of
  // the picture.
  ThumbnailResult MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) override;

  int written() const { return written_; }
  int failures() const { return failures_; }
  // The first failure: the file and the system's reason.
  const std::string& firstFailure() const { return firstFailure_; }

 private:
  const ThumbnailModule& module_;
  std::string directory_;
  int written_ = 0;
  int failures_ = 0;
  std::string firstFailure_;
};
