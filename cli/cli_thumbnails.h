// scan --thumbnails DIR: the thumbnails of a picture rescue written as
// DIR/N.png. Without the thumbnail module in the build the option fails.
#pragma once

#include <memory>
#include <string>

class ThumbnailMaker;
struct DriveEntry;

class CliThumbnails {
 public:
  CliThumbnails();
  ~CliThumbnails();

  // Makes `directory` (and its parents) and the decoder; false after a
  // message on stderr when it cannot be used, or when it lies on the volume
  // of `drive`, the scanned drive `driveLetter` (null: no such drive). `status` is then the exit status.
  bool Open(const std::string& directory, const DriveEntry* drive, char driveLetter, int* status);
  // The maker for the document; null until Open succeeded.
  ThumbnailMaker* maker();
  // After the scan: how many thumbnails were written; false (after a message)
  // when some could not be written.
  bool Report();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
