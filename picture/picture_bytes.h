// The bytes of the picture under analysis: a buffer holding the picture's
// first bytes, filled from its source a cluster batch at a time as the parsers
// ask for more, read either as a stream (NextByte) or at random offsets.
//
// The stream holds at most the stream limit (10,000,000 bytes unless told
// otherwise): a picture whose parse needs more ends its data there. Whole
// pictures of known length (TIFF, PSD, BMP) are only loaded past the limit
// when asked to (tests and benchmarks; a scan never does): the buffer is then
// replaced by a larger one, which stays for later pictures. Bytes beyond
// what is loaded are copied out of the source on demand (CopyOut).
// Every read stays inside the source; a failed read ends the data where it
// failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture_source.h"
#include "picture/random_bytes.h"

constexpr size_t kPictureBufferBytes = 10'000'000;

class PictureBytes : public RandomBytes {
 public:
  // Allocates the buffer of `streamLimit` bytes; throws OutOfMemory "Cant
  // allocate buffer for picture data" when that fails.
  explicit PictureBytes(size_t streamLimit = kPictureBufferBytes);
  ~PictureBytes() override;
  PictureBytes(const PictureBytes&) = delete;
  PictureBytes& operator=(const PictureBytes&) = delete;

  // Starts on a new picture (null: one without bytes): clears what the last
  // one loaded and rewinds.
  void Start(PictureSource* source);

  uint32_t ClusterBytes() const { return source_ ? source_->ClusterBytes() : 1; }
  size_t streamLimit() const { return streamLimit_; }
  size_t capacity() const { return capacity_; }
  // The bytes in memory, from the picture's first byte.
  uint64_t loaded() const { return loaded_; }
  ByteSpan Loaded() const { return ByteSpan(buffer_, static_cast<size_t>(loaded_)); }

  // Loads until at least `end` bytes are in memory, in whole clusters, in
  // batches that grow with what is loaded (a quarter of it, at most 256 KiB,
  // so that a parse reads at most a quarter more than it needs), never past
  // the stream limit or the source's end. True when the first `end` bytes are
  // there.
  bool LoadTo(uint64_t end);
  // Loads the first `length` bytes, past the stream limit if need be. False
  // when the source does not hold them or a read fails; throws OutOfMemory
  // when no buffer that large can be had (the old buffer stays).
  bool LoadWhole(uint64_t length);

  // The stream: the byte at the read position, advancing it; -1 at the end of
  // the data.
  int NextByte() { return readPos_ < loaded_ ? buffer_[readPos_++] : NextByteSlow(); }
  uint64_t readPos() const { return readPos_; }
  void Seek(uint64_t position) { readPos_ = position; }
  // Advances the read position by `count` bytes; false (the position at the
  // end of the data) when there are not that many.
  bool Skip(uint64_t count);

  // Random access over the whole source: the loaded bytes, else a window of
  // at least 16 KiB read from the source (at most kMaxWindowBytes at once).
  uint64_t Size() const override { return source_ ? source_->Size() : 0; }
  ByteSpan Get(uint64_t offset, size_t length) override;

  static constexpr size_t kMaxWindowBytes = 16u << 20;

  // Copies the `out.size()` bytes at `offset` into `out`: from memory where
  // they are loaded, else read from the source (in whole clusters, a piece
  // at a time) without loading them. False when they are not all inside the
  // source or a read fails.
  bool CopyOut(uint64_t offset, MutableByteSpan out) const;

 private:
  int NextByteSlow();
  // Reads [loaded_, end) from the source into the buffer (which holds it);
  // on a failure keeps the clusters before the first unreadable one.
  void ReadInto(uint64_t end);
  uint64_t StreamEnd() const;

  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t streamLimit_;
  PictureSource* source_ = nullptr;
  uint64_t loaded_ = 0;
  uint64_t readPos_ = 0;
  bool failed_ = false;  // a read failed: the data ends at loaded_
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
};
