#include "picture/picture_bytes.h"

#include <algorithm>
#include <cstring>

#include <new>

#include "base/out_of_memory.h"

namespace {

// Batches of the stream are a quarter of what is loaded, up to this size.
constexpr uint64_t kMaxBatchBytes = 256u << 10;
// A random read fetches at least this much from where it was asked for.
constexpr uint64_t kMinWindowBytes = 16u << 10;
// Whole pictures are read in requests of at most this size.
constexpr uint64_t kWholeReadBytes = 16u << 20;

// A buffer of `size` bytes (at least one), not cleared: nothing beyond what
// was loaded is ever read. Null when it cannot be had.
uint8_t* NewBuffer(size_t size) { return new (std::nothrow) uint8_t[std::max<size_t>(size, 1)]; }

uint64_t RoundUp(uint64_t value, uint64_t unit) {
  const uint64_t rest = value % unit;
  return rest == 0 || value > UINT64_MAX - unit ? value : value + (unit - rest);
}

}  // namespace

PictureBytes::PictureBytes(size_t streamLimit) : streamLimit_(streamLimit) {
  buffer_ = NewBuffer(streamLimit);
  if (!buffer_) throw OutOfMemory("Cant allocate buffer for picture data");
  capacity_ = std::max<size_t>(streamLimit, 1);
}

PictureBytes::~PictureBytes() { delete[] buffer_; }

// Nothing beyond loaded_ is ever read, so the buffer is not cleared.
void PictureBytes::Start(PictureSource* source) {
  source_ = source;
  loaded_ = 0;
  readPos_ = 0;
  failed_ = false;
  window_.clear();
  windowStart_ = 0;
}

uint64_t PictureBytes::StreamEnd() const {
  if (!source_) return 0;
  const uint64_t cluster = source_->ClusterBytes();
  const uint64_t streamBytes = streamLimit_ / cluster * cluster;
  return std::min(std::max(streamBytes, loaded_), source_->Size());
}

void PictureBytes::ReadInto(uint64_t end) {
  const uint64_t cluster = source_->ClusterBytes();
  while (loaded_ < end) {
    const uint64_t n = std::min(end - loaded_, kWholeReadBytes);
    if (source_->Read(loaded_, MutableByteSpan(buffer_ + loaded_, static_cast<size_t>(n)))) {
      loaded_ += n;
      continue;
    }
    // Keep what can be read, one cluster at a time, up to the first failure
    // (a read of one cluster that failed is not asked for again).
    const uint64_t stop = loaded_ + n;
    while (n > cluster && loaded_ < stop) {
      const uint64_t one = std::min(cluster, stop - loaded_);
      if (!source_->Read(loaded_, MutableByteSpan(buffer_ + loaded_, static_cast<size_t>(one)))) break;
      loaded_ += one;
    }
    std::memset(buffer_ + loaded_, 0, static_cast<size_t>(stop - loaded_));
    failed_ = true;
    return;
  }
}

bool PictureBytes::LoadTo(uint64_t end) {
  if (end <= loaded_) return true;
  if (!source_ || failed_) return false;
  const uint64_t limit = StreamEnd();
  if (end > limit) return false;
  const uint64_t cluster = source_->ClusterBytes();
  const uint64_t batch = std::clamp<uint64_t>(loaded_ / 4, cluster, std::max(kMaxBatchBytes, cluster));
  const uint64_t target = std::min(RoundUp(std::max(end, loaded_ + batch), cluster), limit);
  ReadInto(target);
  return loaded_ >= end;
}

bool PictureBytes::LoadWhole(uint64_t length) {
  if (length <= loaded_) return true;
  if (!source_ || failed_ || length > source_->Size()) return false;
  const uint64_t need = std::min(RoundUp(length, source_->ClusterBytes()), source_->Size());
  if (need > SIZE_MAX) return false;
  if (need > capacity_) {
    uint8_t* larger = NewBuffer(static_cast<size_t>(need));
    if (!larger) throw OutOfMemory("Can't allocate memory for buffer");  // the old buffer stays
    std::memcpy(larger, buffer_, static_cast<size_t>(loaded_));
    delete[] buffer_;
    buffer_ = larger;
    capacity_ = static_cast<size_t>(need);
  }
  ReadInto(need);
  return loaded_ >= length;
}

int PictureBytes::NextByteSlow() {
  if (readPos_ >= UINT64_MAX || !LoadTo(readPos_ + 1)) return -1;
  return buffer_[readPos_++];
}

bool PictureBytes::Skip(uint64_t count) {
  if (count <= UINT64_MAX - readPos_ && LoadTo(readPos_ + count)) {
    readPos_ += count;
    return true;
  }
  readPos_ = std::max(readPos_, loaded_);
  return false;
}

ByteSpan PictureBytes::Get(uint64_t offset, size_t length) {
  if (length == 0 || !source_ || offset > source_->Size() || length > source_->Size() - offset) return {};
  if (offset + length <= loaded_) return ByteSpan(buffer_ + offset, length);
  if (length > kMaxWindowBytes) return {};
  if (offset >= windowStart_ && offset + length <= windowStart_ + window_.size())
    return ByteSpan(window_.data() + (offset - windowStart_), length);
  const uint64_t cluster = source_->ClusterBytes();
  const uint64_t start = offset / cluster * cluster;
  const uint64_t end = std::min(RoundUp(std::max(offset + length, start + kMinWindowBytes), cluster), source_->Size());
  window_.resize(static_cast<size_t>(end - start));
  windowStart_ = start;
  if (!source_->Read(start, MutableByteSpan(window_.data(), window_.size()))) {
    window_.clear();
    return {};
  }
  return ByteSpan(window_.data() + (offset - start), length);
}

bool PictureBytes::CopyOut(uint64_t offset, MutableByteSpan out) const {
  if (!source_ || offset > source_->Size() || out.size() > source_->Size() - offset) return false;
  size_t done = 0;
  if (offset < loaded_) {
    done = static_cast<size_t>(std::min<uint64_t>(loaded_ - offset, out.size()));
    std::memcpy(out.data(), buffer_ + offset, done);
  }
  if (done == out.size()) return true;
  // The rest, through whole clusters read a piece at a time.
  const uint64_t cluster = source_->ClusterBytes();
  std::vector<uint8_t> piece;
  while (done < out.size()) {
    const uint64_t at = offset + done;
    const uint64_t start = at / cluster * cluster;
    const uint64_t want = std::min<uint64_t>(out.size() - done, kMaxBatchBytes);
    const uint64_t end = std::min(RoundUp(at + want, cluster), source_->Size());
    piece.resize(static_cast<size_t>(end - start));
    if (!source_->Read(start, MutableByteSpan(piece.data(), piece.size()))) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, out.size() - done));
    std::memcpy(out.data() + done, piece.data() + (at - start), n);
    done += n;
  }
  return true;
}
