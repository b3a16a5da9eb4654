/*
 * Copies a range lying wholly inside the span and counts only reads that succeed.
 */
#include "picture/picture_source.h"

#include <cstring>

bool MemoryPictureSource::Read(uint64_t offset, MutableByteSpan out) {
  if (!Fits(bytes_, offset, out.size())) return false;
  ++reads_;
  bytesRead_ += out.size();
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}
