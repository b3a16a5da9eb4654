// The bytes of the picture under analysis, read from its source in order as
// the parsers ask for them and held in a window of bounded size: a parse
// reads a picture of any length to its end while memory stays the window's
// size. The window moves forward as the parse does (the bytes before the
// position asked for are let go); asking for bytes before the window reads
// them again. Read as a stream (NextByte) or at offsets (At, Get).
//
// Whole pictures of known length (TIFF, PSD, BMP) are only held whole when
// asked to (tests and benchmarks; a scan never does): the buffer is then
// replaced by a larger one, which stays for later pictures. Bytes beyond
// what is in memory are copied out of the source on demand (CopyOut). Every
// read stays inside the source; a failed read ends the data where it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture_source.h"
#include "picture/random_bytes.h"

// The window's size when none is given.
constexpr size_t kPictureWindowBytes = 4u << 20;

class PictureBytes : public RandomBytes {
 public:
  // Allocates the window of `windowBytes` bytes; throws OutOfMemory "Cant
  // allocate buffer for picture data" when that fails.
  explicit PictureBytes(size_t windowBytes = kPictureWindowBytes);
  ~PictureBytes() override;
  PictureBytes(const PictureBytes&) = delete;
  PictureBytes& operator=(const PictureBytes&) = delete;

  // Starts on a new picture (null: one without bytes): clears what the last
  // one loaded and rewinds.
  void Start(PictureSource* source);

  uint32_t ClusterBytes() const { return source_ ? source_->ClusterBytes() : 1; }
  size_t windowBytes() const { return windowBytes_; }
  size_t capacity() const { return capacity_; }
  // Where the bytes in memory begin and end, as offsets in the picture.
  uint64_t windowStart() const { return windowStart_; }
  uint64_t loaded() const { return loaded_; }
  // The bytes in memory when they begin at the picture's first byte (empty
  // once the window has moved on).
  ByteSpan Loaded() const {
    return windowStart_ == 0 ? ByteSpan(buffer_, static_cast<size_t>(loaded_)) : ByteSpan();
  }

  // The `length` bytes at `offset`, brought into the window (which moves to
  // them when they lie outside it); empty when they are not all in the data
  // (past its end, unreadable) or longer than the window can hold.
  ByteSpan At(uint64_t offset, size_t length);
  // The bytes from `offset` to the end of what is in memory, at least one
  // (read when needed); empty at the end of the data.
  ByteSpan From(uint64_t offset);
  // Reads on until the first `end` bytes have been read, moving the window
  // when needed (it keeps the bytes from the read position on, where it
  // can). True when the data holds them.
  bool LoadTo(uint64_t end);
  // Holds the first `length` bytes in memory, past the window's size if need
  // be. False when the source does not hold them or a read fails; throws
  // OutOfMemory when no buffer that large can be had (the old buffer stays).
  bool LoadWhole(uint64_t length);

  // The stream: the byte at the read position, advancing it; -1 at the end of
  // the data.
  int NextByte() {
    return readPos_ >= windowStart_ && readPos_ < loaded_ ? buffer_[readPos_++ - windowStart_] : NextByteSlow();
  }
  uint64_t readPos() const { return readPos_; }
  void Seek(uint64_t position) { readPos_ = position; }
  // Advances the read position by `count` bytes, which are not kept; false
  // (the position at the end of the data) when there are not that many.
  bool Skip(uint64_t count);
  // True when the data is known to end at loaded() (the source ends there or
  // a read failed).
  bool AtDataEnd() const;

  // Random access over the whole source, for the directories and sections of
  // TIFF and PSD pictures: the bytes in the window, else a separate window of
  // at least 16 KiB read from the source (at most kMaxWindowBytes at once).
  uint64_t Size() const override { return source_ ? source_->Size() : 0; }
  ByteSpan Get(uint64_t offset, size_t length) override;

  static constexpr size_t kMaxWindowBytes = 16u << 20;

  // Copies the `out.size()` bytes at `offset` into `out`: from memory where
  // they are loaded, else read from the source (in whole clusters, a piece
  // at a time) without loading them. False when they are not all inside the
  // source or a read fails.
  bool CopyOut(uint64_t offset, MutableByteSpan out) const;

  // Requests made of the source so far for this picture, and their bytes.
  uint64_t reads() const { return reads_; }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  int NextByteSlow();
  // Makes [from, end) fit in the window, moving it (from is rounded down to a
  // cluster); false when it cannot hold that many bytes.
  bool MakeRoom(uint64_t from, uint64_t end);
  // Reads [loaded_, end) from the source into the window (which holds it);
  // on a failure keeps the clusters before the first unreadable one.
  void ReadInto(uint64_t end);
  bool ReadSource(uint64_t offset, MutableByteSpan out);

  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t windowBytes_;
  PictureSource* source_ = nullptr;
  uint64_t windowStart_ = 0;
  uint64_t loaded_ = 0;
  uint64_t readPos_ = 0;
  bool failed_ = false;  // a read failed: the data ends at loaded_
  std::vector<uint8_t> side_;  // Get's separate window
  uint64_t sideStart_ = 0;
  uint64_t reads_ = 0;
  uint64_t bytesRead_ = 0;
};
