// Large blocks of memory made present in one call. Touching fresh memory a
// page at a time costs a page fault per 4 KiB, and on virtual machines a
// fault costs many microseconds; the scan's large buffers and the found-file
// list's indexes ask the kernel for all their pages at once.
#pragma once

#include <cstddef>
#include <memory>

// Sets the C library's heap up for a scan, once, at the start of main before
// any thread runs: the heap grows now by 64 MiB of address space (memory is
// only taken as it is touched), the kernel is asked to back that stretch with
// huge pages (2 MiB) where it allows, and blocks up to 32 MiB come from it.
// The found-file list's many small blocks then cost a page fault per 2 MiB,
// not per 4 KiB. Does nothing more when the system says no.
void PrepareLargeHeap();

// Asks the kernel to make the pages of [data, data + bytes) present and
// writable now. A no-op for small blocks and on kernels that cannot.
void PopulatePages(void* data, size_t bytes);

// A std::allocator whose large blocks are populated as they are allocated.
template <class T>
struct PopulatedAllocator : std::allocator<T> {
  using value_type = T;
  PopulatedAllocator() = default;
  template <class U>
  PopulatedAllocator(const PopulatedAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = PopulatedAllocator<U>;
  };

  T* allocate(size_t n) {
    T* data = std::allocator<T>::allocate(n);
    PopulatePages(data, n * sizeof(T));
    return data;
  }
};

template <class T, class U>
bool operator==(const PopulatedAllocator<T>&, const PopulatedAllocator<U>&) noexcept {
  return true;
}
