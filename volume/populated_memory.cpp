#include "volume/populated_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t kPage = 4096;
// Below this the faults cost less than the call.
constexpr size_t kSmallest = 64 * 1024;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

}  // namespace

void PopulatePages(void* data, size_t bytes) {
  if (!data || bytes < kSmallest) return;
  // The whole pages inside the block; the pages at its ends may be shared.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) / kPage * kPage;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / kPage * kPage;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}
