// The progress of a recovery: the wait dialog with the files and bytes done,
// a window that keeps painting while files are copied, and the user's Cancel.
//
// The dialog opens only once the work has taken a moment, so that recovering
// a few small files shows nothing. Its Cancel button (or a request to quit the
// program) sets the document's cancel flag, and the recovery stops after the
// file being copied; what was recovered stays.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class COrvaneDoc;

class RecoveryProgress {
 public:
  // A recovery of `files` files of `totalBytes` bytes together for `document`
  // (whose cancel flag it clears and then watches).
  RecoveryProgress(COrvaneDoc& document, int32_t files, uint64_t totalBytes);
  ~RecoveryProgress();
  RecoveryProgress(const RecoveryProgress&) = delete;
  RecoveryProgress& operator=(const RecoveryProgress&) = delete;

  // Before the next file: `filesDone` files are finished. Shows the figures,
  // lets the window live, and returns true when the user asked to stop.
  bool NextFile(int32_t filesDone);

  // Bytes of the file being copied reached its new file; called by the copy
  // for every block it writes. Keeps the window alive during long files.
  void NoteBytesWritten(size_t bytes);

 private:
  void Update(bool force);
  void KeepAlive();

  COrvaneDoc& document_;
  int32_t files_ = 0;
  int32_t filesDone_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t bytesDone_ = 0;
  bool open_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_{};
};
