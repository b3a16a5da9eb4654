// The buffers the volume readers use: the raw allocation, and the owning
// PageBuffer that frees itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "base/le_reader.h"
#include "base/out_of_memory.h"

// A zero-filled region of at least `size` bytes: whole pages, page-aligned,
// from a page on; below a page, whole 64-byte lines aligned to 64 bytes. Null
// (allocating nothing) for size 0. Throws OutOfMemory "Can't allocate memory
// for buffer".
uint8_t* AllocBuffer(size_t size);
void FreeBuffer(void* buffer);

// The size AllocBuffer really gave `buffer` (at least the size rounded as
// above), 0 for null.
size_t BufferCapacity(const void* buffer);

// An owned AllocBuffer region and the number of bytes asked for. Moving hands
// the region over; the destructor frees it.
class PageBuffer {
 public:
  PageBuffer() = default;
  // A new zero-filled region of `size` bytes (AllocBuffer); empty for 0.
  explicit PageBuffer(size_t size) : data_(AllocBuffer(size)), size_(data_ ? size : 0) {}
  PageBuffer(PageBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  PageBuffer& operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
      FreeBuffer(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { FreeBuffer(data_); }

  uint8_t* get() const { return data_; }
  uint8_t* data() const { return data_; }
  // The bytes asked for (the region may be larger: whole pages or lines).
  size_t size() const { return size_; }
  ByteSpan span() const { return ByteSpan(data_, size_); }
  MutableByteSpan mutableSpan() const { return MutableByteSpan(data_, size_); }
  explicit operator bool() const { return data_ != nullptr; }
  bool empty() const { return data_ == nullptr; }
  // Frees the region; the buffer is empty afterwards.
  void reset() { *this = PageBuffer(); }
  // Hands the region over to the caller, who frees it with FreeBuffer.
  uint8_t* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  // Takes over `data`, an AllocBuffer region holding at least `size` bytes.
  static PageBuffer Adopt(uint8_t* data, size_t size) {
    PageBuffer buffer;
    buffer.data_ = data;
    buffer.size_ = data ? size : 0;
    return buffer;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
