#include "volume/page_buffer.h"

#include "volume/populated_memory.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kPage = 4096;
// Blocks below a page (MFT records, boot sectors) are aligned to a cache line:
// a page each would make a cache of a hundred records cost eight times its size.
constexpr size_t kLine = 64;
}

uint8_t* AllocBuffer(size_t size) {
  if (size == 0) return nullptr;
  if (size > SIZE_MAX - (kPage - 1)) throw OutOfMemory("Can't allocate memory for buffer");
  const size_t unit = size < kPage ? kLine : kPage;
  const size_t rounded = (size + unit - 1) / unit * unit;
  void* p = nullptr;
  if (posix_memalign(&p, unit, rounded) != 0 || !p) throw OutOfMemory("Can't allocate memory for buffer");
  PopulatePages(p, rounded);
  std::memset(p, 0, rounded);
  return static_cast<uint8_t*>(p);
}

void FreeBuffer(void* buffer) { std::free(buffer); }

size_t BufferCapacity(const void* buffer) {
  return buffer ? malloc_usable_size(const_cast<void*>(buffer)) : 0;
}
