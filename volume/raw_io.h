// Raw reads of the open volume, and the page-aligned buffers they read into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/vcb.h"

// A zero-filled, page-aligned region of `size` bytes; null (allocating nothing)
// for size 0. Throws std::bad_alloc-derived OutOfMemory "Can't allocate memory for buffer".
uint8_t* AllocBuffer(size_t size);
void FreeBuffer(void* buffer);

// The size AllocBuffer really gave `buffer` (whole pages), 0 for null.
size_t BufferCapacity(const void* buffer);

// Reads `count` whole sectors from sector `firstSector` into `buffer`. A null
// buffer only positions the handle. Failures show the system error; a short read
// raises the internal check.
void ReadSectors(HANDLE volume, int64_t firstSector, void* buffer, uint32_t count);

// Reads `count` whole clusters starting at `firstCluster` (a FAT cluster number on
// FAT, where 2 is the first byte of the file area; a volume cluster on NTFS).
void Read_Cluster(HANDLE volume, int64_t firstCluster, void* buffer, uint32_t count);

// The variant for the NTFS attribute reader: no special handling of the
// bad-cluster case.
void ReadAttributeClusters(HANDLE volume, int64_t firstCluster, void* buffer, uint32_t count);

// Reads `length` bytes at byte `offset` of the volume; returns the bytes read,
// or -1 with the last error set. The primitive under the readers above.
int64_t ReadVolumeBytes(HANDLE volume, int64_t offset, void* buffer, size_t length);

// The repeat flag of Read_Cluster's bad-cluster message (process-wide).
bool ReadClusterRepeatFlag();
void ResetReadClusterRepeatFlag();

// The system read under every reader (pread). Tests install their own to make
// reads fail; returns the previous one. nullptr restores pread.
using ReadPrimitive = long (*)(int fd, void* buffer, size_t length, int64_t offset);
ReadPrimitive SetReadPrimitive(ReadPrimitive read);

#include <new>

// The out-of-memory exception of the lower layers: a std::bad_alloc with a text.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};
