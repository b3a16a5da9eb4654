#include "picture/picture_source.h"

#include <algorithm>
#include <cstring>

bool MemoryPictureSource::Read(uint64_t offset, MutableByteSpan out) {
  if (!Fits(bytes_, offset, out.size())) return false;
  ++reads_;
  bytesRead_ += out.size();
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

PrefixedPictureSource::PrefixedPictureSource(ByteSpan prefix, std::unique_ptr<PictureSource> rest)
    : prefix_(prefix), rest_(std::move(rest)) {
  // Only whole clusters of the prefix are used, and never past the source's end.
  const uint64_t cluster = rest_->ClusterBytes();
  uint64_t usable = std::min<uint64_t>(prefix_.size(), rest_->Size());
  if (usable != rest_->Size()) usable -= usable % cluster;
  prefix_ = prefix_.first(static_cast<size_t>(usable));
}

bool PrefixedPictureSource::Read(uint64_t offset, MutableByteSpan out) {
  const uint64_t inMemory = prefix_.size();
  size_t done = 0;
  if (offset < inMemory) {
    done = static_cast<size_t>(std::min<uint64_t>(inMemory - offset, out.size()));
    std::memcpy(out.data(), prefix_.data() + offset, done);
  }
  if (done == out.size()) return true;
  // The rest starts at a cluster boundary: the prefix holds whole clusters.
  const uint64_t from = offset + done;
  restBytesRead_ += out.size() - done;
  return rest_->Read(from, out.subspan(done));
}
