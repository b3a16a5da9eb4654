#include "picture/picture_bytes.h"

#include <algorithm>
#include <cstring>

#include <new>

#include "base/out_of_memory.h"

namespace {

// Reads grow with what was read (a quarter of it), from one cluster up to
// this size, so that a small picture reads little more than it needs and a
// large one is read in large requests.
constexpr uint64_t kMaxBatchBytes = 1u << 20;
// A random read fetches at least this much from where it was asked for.
constexpr uint64_t kMinSideBytes = 16u << 10;
// Whole pictures are read in requests of at most this size.
constexpr uint64_t kWholeReadBytes = 16u << 20;
// CopyOut reads pieces of at most this size.
constexpr uint64_t kCopyPieceBytes = 256u << 10;

// A buffer of `size` bytes (at least one), not cleared: nothing beyond what
// was loaded is ever read. Null when it cannot be had.
uint8_t* NewBuffer(size_t size) { return new (std::nothrow) uint8_t[std::max<size_t>(size, 1)]; }

uint64_t RoundUp(uint64_t value, uint64_t unit) {
  const uint64_t rest = value % unit;
  return rest == 0 || value > UINT64_MAX - unit ? value : value + (unit - rest);
}

}  // namespace

PictureBytes::PictureBytes(size_t windowBytes) : windowBytes_(std::max<size_t>(windowBytes, 1)) {
  buffer_ = NewBuffer(windowBytes_);
  if (!buffer_) throw OutOfMemory("Cant allocate buffer for picture data");
  capacity_ = windowBytes_;
}

PictureBytes::~PictureBytes() { delete[] buffer_; }

// Nothing beyond loaded_ is ever read, so the buffer is not cleared.
void PictureBytes::Start(PictureSource* source) {
  source_ = source;
  windowStart_ = 0;
  loaded_ = 0;
  readPos_ = 0;
  failed_ = false;
  side_.clear();
  sideStart_ = 0;
  reads_ = 0;
  bytesRead_ = 0;
}

bool PictureBytes::AtDataEnd() const { return !source_ || failed_ || loaded_ >= source_->Size(); }

bool PictureBytes::ReadSource(uint64_t offset, MutableByteSpan out) {
  ++reads_;
  bytesRead_ += out.size();
  return source_->Read(offset, out);
}

void PictureBytes::ReadInto(uint64_t end) {
  const uint64_t cluster = source_->ClusterBytes();
  while (loaded_ < end) {
    uint8_t* at = buffer_ + (loaded_ - windowStart_);
    const uint64_t n = std::min(end - loaded_, kWholeReadBytes);
    if (ReadSource(loaded_, MutableByteSpan(at, static_cast<size_t>(n)))) {
      loaded_ += n;
      continue;
    }
    // Keep what can be read, one cluster at a time, up to the first failure
    // (a read of one cluster that failed is not asked for again).
    const uint64_t stop = loaded_ + n;
    while (n > cluster && loaded_ < stop) {
      const uint64_t one = std::min(cluster, stop - loaded_);
      if (!ReadSource(loaded_, MutableByteSpan(buffer_ + (loaded_ - windowStart_), static_cast<size_t>(one)))) break;
      loaded_ += one;
    }
    failed_ = true;
    return;
  }
}

bool PictureBytes::MakeRoom(uint64_t from, uint64_t end) {
  if (end - windowStart_ <= capacity_ && from >= windowStart_) return true;
  const uint64_t cluster = source_->ClusterBytes();
  const uint64_t start = from / cluster * cluster;
  if (end - start > capacity_) return false;
  if (start < windowStart_ || start >= loaded_) {
    // Nothing in memory is kept: the window begins anew at `start` (bytes
    // passed over are never read; bytes before the window are read again).
    if (start < windowStart_) failed_ = false;
    windowStart_ = start;
    loaded_ = start;
    return true;
  }
  std::memmove(buffer_, buffer_ + (start - windowStart_), static_cast<size_t>(loaded_ - start));
  windowStart_ = start;
  return true;
}

bool PictureBytes::LoadTo(uint64_t end) {
  if (end <= loaded_) return true;
  if (!source_ || failed_ || end > source_->Size()) return false;
  const uint64_t cluster = source_->ClusterBytes();
  // The window keeps the bytes from the read position on where it can hold
  // them with `end`, else only what `end` needs.
  const uint64_t keepFrom = std::min(std::clamp(readPos_, windowStart_, loaded_), end - 1);
  if (!MakeRoom(keepFrom, end) && !MakeRoom(end - 1, end)) return false;
  // The batch grows with what this picture has read so far, not with what
  // the window holds (which starts small again each time it moves on).
  const uint64_t batch = std::clamp<uint64_t>(bytesRead_ / 4, cluster, std::max(kMaxBatchBytes, cluster));
  const uint64_t target = std::min({RoundUp(std::max(end, loaded_ + batch), cluster), source_->Size(),
                                    windowStart_ + capacity_});
  ReadInto(std::max(target, end));
  return loaded_ >= end;
}

ByteSpan PictureBytes::At(uint64_t offset, size_t length) {
  if (length == 0 || !source_ || offset > Size() || length > Size() - offset) return {};
  const uint64_t end = offset + length;
  if (offset < windowStart_ || end > loaded_) {
    if (offset < windowStart_ || offset > loaded_) {
      if (!MakeRoom(offset, end)) return {};
    }
    const uint64_t saved = readPos_;
    readPos_ = offset;  // the window keeps the bytes from `offset` on
    const bool there = LoadTo(end);
    readPos_ = saved;
    if (!there || offset < windowStart_) return {};
  }
  return ByteSpan(buffer_ + (offset - windowStart_), length);
}

ByteSpan PictureBytes::From(uint64_t offset) {
  if (At(offset, 1).empty()) return {};
  return ByteSpan(buffer_ + (offset - windowStart_), static_cast<size_t>(loaded_ - offset));
}

bool PictureBytes::LoadWhole(uint64_t length) {
  if (!source_ || length > source_->Size()) return false;
  if (windowStart_ == 0 && length <= loaded_) return true;
  if (failed_ && windowStart_ == 0) return false;
  const uint64_t need = std::min(RoundUp(length, source_->ClusterBytes()), source_->Size());
  if (need > SIZE_MAX) return false;
  if (need > capacity_) {
    uint8_t* larger = NewBuffer(static_cast<size_t>(need));
    if (!larger) throw OutOfMemory("Can't allocate memory for buffer");  // the old buffer stays
    if (windowStart_ == 0) std::memcpy(larger, buffer_, static_cast<size_t>(loaded_));
    delete[] buffer_;
    buffer_ = larger;
    capacity_ = static_cast<size_t>(need);
  }
  if (windowStart_ != 0) {
    windowStart_ = 0;
    loaded_ = 0;
    failed_ = false;
  }
  ReadInto(need);
  return loaded_ >= length;
}

int PictureBytes::NextByteSlow() {
  if (At(readPos_, 1).empty()) return -1;
  return buffer_[readPos_++ - windowStart_];
}

bool PictureBytes::Skip(uint64_t count) {
  if (count <= UINT64_MAX - readPos_ && readPos_ + count <= Size()) {
    const uint64_t target = readPos_ + count;
    // The bytes passed over are not kept (nor read when the window moves
    // past them).
    if (target <= loaded_ || LoadTo(target)) {
      readPos_ = target;
      return true;
    }
  }
  readPos_ = std::max(readPos_, loaded_);
  return false;
}

ByteSpan PictureBytes::Get(uint64_t offset, size_t length) {
  if (length == 0 || !source_ || offset > source_->Size() || length > source_->Size() - offset) return {};
  if (offset >= windowStart_ && offset + length <= loaded_) return ByteSpan(buffer_ + (offset - windowStart_), length);
  if (length > kMaxWindowBytes) return {};
  if (offset >= sideStart_ && offset + length <= sideStart_ + side_.size())
    return ByteSpan(side_.data() + (offset - sideStart_), length);
  const uint64_t cluster = source_->ClusterBytes();
  const uint64_t start = offset / cluster * cluster;
  const uint64_t end = std::min(RoundUp(std::max(offset + length, start + kMinSideBytes), cluster), source_->Size());
  side_.resize(static_cast<size_t>(end - start));
  sideStart_ = start;
  if (!ReadSource(start, MutableByteSpan(side_.data(), side_.size()))) {
    side_.clear();
    return {};
  }
  return ByteSpan(side_.data() + (offset - start), length);
}

bool PictureBytes::CopyOut(uint64_t offset, MutableByteSpan out) const {
  if (!source_ || offset > source_->Size() || out.size() > source_->Size() - offset) return false;
  size_t done = 0;
  if (offset >= windowStart_ && offset < loaded_) {
    done = static_cast<size_t>(std::min<uint64_t>(loaded_ - offset, out.size()));
    std::memcpy(out.data(), buffer_ + (offset - windowStart_), done);
  }
  if (done == out.size()) return true;
  // The rest, through whole clusters read a piece at a time.
  const uint64_t cluster = source_->ClusterBytes();
  std::vector<uint8_t> piece;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    if (at >= windowStart_ && at < loaded_) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(loaded_ - at, out.size() - done));
      std::memcpy(out.data() + done, buffer_ + (at - windowStart_), n);
      done += n;
      continue;
    }
    const uint64_t start = at / cluster * cluster;
    uint64_t want = std::min<uint64_t>(out.size() - done, kCopyPieceBytes);
    if (at < windowStart_) want = std::min(want, windowStart_ - at);
    const uint64_t end = std::min(RoundUp(at + want, cluster), source_->Size());
    piece.resize(static_cast<size_t>(end - start));
    if (!source_->Read(start, MutableByteSpan(piece.data(), piece.size()))) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, out.size() - done));
    std::memcpy(out.data() + done, piece.data() + (at - start), n);
    done += n;
  }
  return true;
}
