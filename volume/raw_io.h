// Raw reads of an open volume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/page_buffer.h"
#include "volume/vcb.h"

// Reads `count` whole sectors from sector `firstSector` of `vcb`'s volume into
// `buffer`. A null buffer only positions the handle. Failures show the system
// error; a short read raises the internal check.
void ReadSectors(const VCB& vcb, int64_t firstSector, void* buffer, uint32_t count);

// Reads `count` whole clusters starting at `firstCluster` (a FAT cluster number on
// FAT, where 2 is the first byte of the file area; a volume cluster on NTFS).
// Keeps vcb.ReadClusterRepeatFlag.
void Read_Cluster(VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count);

// Reads `count` whole clusters as Read_Cluster does, but quietly: true when
// every byte was read; nothing is shown and nothing is thrown for a failed or
// short read. Readers that retry a failed stretch cluster by cluster (with
// Read_Cluster, which reports) read large stretches this way.
bool TryReadClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count);

// The variant for the NTFS attribute reader: no special handling of the
// bad-cluster case.
void ReadAttributeClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count);

// Reads `length` bytes at byte `offset` of the volume; returns the bytes read,
// or -1 with the last error set. The primitive under the readers above.
int64_t ReadVolumeBytes(HANDLE volume, int64_t offset, void* buffer, size_t length);

// The system read under every reader (pread). Tests install their own to make
// reads fail; returns the previous one. nullptr restores pread.
using ReadPrimitive = long (*)(int fd, void* buffer, size_t length, int64_t offset);
ReadPrimitive SetReadPrimitive(ReadPrimitive read);
