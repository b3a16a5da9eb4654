// Raw reads of an open volume.
//
// One reader: ReadVolumeBytes (through what the handle reads:
// volume/byte_device.h), and the two ways of naming a place on the
// volume that rest on it, in sectors (ReadSectors) and in clusters
// (ReadClusters). None of them shows anything: each returns what it read and,
// for the stretches it could not read, where they lie and why. The caller
// shows what the user should hear with Report (volume/read_report.h), or
// nothing when a failure is expected and handled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/page_buffer.h"
#include "volume/read_outcome.h"
#include "volume/vcb.h"

// Reads `length` bytes at byte `offset` of `vcb`'s volume into `buffer`,
// repeating short system reads until the device ends. The first attempt is
// one request for every byte; only when the device says a sector cannot be
// read (EIO) is the rest read again in smaller pieces down to single sectors,
// with growing steps over a dead run (volume/sector_retry.h), so that every
// readable byte comes in and each unreadable sector is named. Sectors found
// unreadable are remembered with the volume (VCB::pReadState) and never read
// again. The buffer's bytes of a stretch that failed are zeros.
// A read that ends early because the source became shorter than it was at
// the volume's first read throws SourceShrankError.
ReadOutcome ReadVolumeBytes(const VCB& vcb, int64_t offset, void* buffer, size_t length);

// Reads `count` whole sectors from sector `firstSector`. A null buffer reads
// nothing (only the position is checked).
ReadOutcome ReadSectors(const VCB& vcb, int64_t firstSector, void* buffer, uint32_t count);

// Reads `count` whole clusters starting at `firstCluster` (a FAT cluster
// number on FAT, where 2 is the first byte of the file area; a volume cluster
// on NTFS). A null buffer throws std::runtime_error "Read_Cluster: Buf is
// zero". On FAT12/16 the file area's place is checked against the boot
// sector's layout first (an internal check).
ReadOutcome ReadClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count);

// Tells the system that `count` clusters from `firstCluster` will be read
// soon (posix_fadvise WILLNEED): a device reads them in a few large requests
// while the caller goes on, and the reads that follow, however small, are
// served from the system's cache. Nothing for a byte device, a stretch
// outside the volume, or a volume where unreadable sectors were met (a failing
// device is read only as asked); it never fails and never shows anything.
void AdviseClusters(const VCB& vcb, int64_t firstCluster, uint64_t count);

// Reads `count` clusters from `firstCluster` into `buffer` only when the
// system holds every byte of them in memory already (preadv2 RWF_NOWAIT):
// true, with `outcome` that of a whole read, when they all came in that way.
// Nothing is waited for, reported or learnt of the device. False, with the
// buffer undefined, for a byte device, a source that cannot tell, a volume
// where unreadable sectors were met, and while tests read through their own
// primitive: read them with ReadClusters.
bool ReadClustersFromMemory(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count, ReadOutcome& outcome);

// The system read under the reader (pread) of a handle's descriptor, at the
// descriptor's own offsets (a window's start added; volume/byte_device.h). A
// handle with a byte device reads through the device instead. Tests install
// their own to make reads fail; returns the previous one. nullptr restores pread.
using ReadPrimitive = long (*)(int fd, void* buffer, size_t length, int64_t offset);
ReadPrimitive SetReadPrimitive(ReadPrimitive read);
