#include "volume/populated_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kPage = 4096;
// Below this the faults cost less than the call.
constexpr size_t kSmallest = 64 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;
// The heap stretch set up at start, and the largest block the heap serves
// (larger ones are mapped on their own); the C library allows at most 32 MiB.
constexpr size_t kHeapStretch = 64 * 1024 * 1024;
constexpr size_t kLargestHeapBlock = 32 * 1024 * 1024;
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

void PrepareLargeHeap() {
  // Every growth of the heap adds the stretch, and a heap that shrinks keeps it.
  if (mallopt(M_TOP_PAD, static_cast<int>(kHeapStretch)) != 1) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestHeapBlock));
  // A block taken and given back makes the heap grow now; the stretch stays
  // free at its top. (volatile: the pair must not be optimised away.)
  void* volatile block = std::malloc(kLargestHeapBlock / 2);
  if (!block) return;
  const auto first = reinterpret_cast<uintptr_t>(block);
  std::free(block);
  const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
  const uintptr_t begin = (first + kHugePage - 1) / kHugePage * kHugePage;
  const uintptr_t last = end / kHugePage * kHugePage;
  if (last > begin) ::madvise(reinterpret_cast<void*>(begin), last - begin, MADV_HUGEPAGE);
}
