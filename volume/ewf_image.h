// An E01 (EWF) image: the media it holds, read through libewf, as a byte
// device (volume/byte_device.h). Read-only: the image's files are opened for
// reading and nothing is ever written to them.
//
// An image is named by its first segment file (disk.E01); the further
// segments (disk.E02 ...) are found beside it as libewf's glob finds them.
// A chunk whose checksum fails is not handed on: its read fails with EIO, as
// a bad sector of a disk does, so the reader reports the stretch it could not
// read instead of passing on bytes libewf knows are wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "volume/byte_device.h"

// True when the file at `path` starts with an EWF segment file's signature.
bool IsEwfImage(const std::string& path);

class EwfImage : public ByteDevice {
 public:
  // Opens the image whose first segment file is `path` with all its segments.
  // Null when it cannot be used, with the reason in `why` (one line, naming
  // the segment files found) and an errno-style code in `error` (ENOENT for
  // segment files not found, EIO for an image libewf cannot read). A set of
  // segment files with one missing or damaged is refused, so that a scan
  // never reads a part of the media as though it were all.
  static std::unique_ptr<EwfImage> Open(const std::string& path, std::string* why, int* error);
  ~EwfImage() override;

  long Read(void* buffer, size_t length, int64_t offset) override;
  int64_t Size() override { return mediaSize_; }

  // The number of segment files the image was opened from.
  int segments() const { return segments_; }

 private:
  EwfImage() = default;
  bool TouchesBadStretch(int64_t offset, size_t length) const;
  // Adds the chunks libewf found damaged since the last call; false when it cannot tell.
  bool CollectChecksumErrors();

  struct Handle;
  std::mutex mutex_;  // libewf's handle reads one request at a time
  Handle* handle_ = nullptr;
  int64_t mediaSize_ = 0;
  int segments_ = 0;
  uint32_t bytesPerSector_ = 512;
  // The stretches of the media (first byte, byte count) in chunks that failed
  // their checksum: every read that touches one fails. libewf reports a chunk
  // only the first time it reads it.
  std::vector<std::pair<int64_t, int64_t>> badStretches_;
  uint32_t checksumErrors_ = 0;  // how many of libewf's checksum errors are in badStretches_
};
