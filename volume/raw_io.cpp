#include "volume/raw_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "volume/byte_device.h"
#include "volume/checks.h"

namespace {

long SystemRead(int fd, void* buffer, size_t length, int64_t offset) {
  return ::pread(fd, buffer, length, static_cast<off_t>(offset));
}

ReadPrimitive readPrimitive = &SystemRead;

// The one read under the reader: up to `length` bytes at byte `offset` of the
// volume behind `handle`, which is the window `target` of its byte device or,
// without one, of its descriptor (through the read primitive). Like pread:
// the count read, 0 at the end of the window or the device, -1 with errno.
long ReadHandle(const HandleTarget& target, HANDLE handle, void* buffer, size_t length, int64_t offset) {
  if (target.length > 0) {
    if (offset >= target.length) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, static_cast<uint64_t>(target.length - offset)));
  }
  int64_t at = 0;
  if (__builtin_add_overflow(target.start, offset, &at)) {
    errno = EINVAL;
    return -1;
  }
  if (target.device) return target.device->Read(buffer, length, at);
  return readPrimitive(static_cast<int>(handle), buffer, length, at);
}

ReadOutcome Request(const VCB& vcb, int64_t offset, size_t length) {
  ReadOutcome outcome;
  outcome.offset = offset;
  outcome.wanted = length;
  outcome.bytesPerSector = vcb.BytesPerSector;
  return outcome;
}

// The whole request is no place on the volume.
ReadOutcome OffVolume(ReadOutcome outcome) {
  outcome.failures.push_back({0, outcome.wanted, ReadFault::OffVolume, EINVAL});
  return outcome;
}

// The start of the sector holding byte `done` of a request at `offset`, as a
// position in the request (never before its start).
uint64_t SectorStartWithin(int64_t offset, uint64_t done, uint32_t bytesPerSector) {
  if (bytesPerSector == 0) return done;
  const uint64_t absolute = static_cast<uint64_t>(offset) + done;
  const uint64_t back = absolute % bytesPerSector;
  return back > done ? 0 : done - back;
}

// The FAT12/16 layout check of the cluster reader, computed as the check reads
// (the 32-bit products wrap as they do there); a sector size of 0 fails it.
bool FileAreaMatchesLayout(const VCB& vcb) {
  const BPB& bpb = *vcb.pBpb;
  uint32_t bytesPerSector = vcb.BytesPerSector;
  if (bytesPerSector == 0) return false;
  uint32_t fatArea = (static_cast<uint32_t>(bpb.Fats) * bpb.SectorsPerFat + bpb.ReservedSectors) * bytesPerSector;
  uint32_t rootSectors = (static_cast<uint32_t>(bpb.RootEntries) * 32 + (bytesPerSector - 1)) / bytesPerSector;
  return vcb.AllocationSupport.FileAreaLbo == fatArea + rootSectors * bytesPerSector;
}

// The byte offset of cluster `firstCluster`: a volume cluster on NTFS, a FAT
// cluster on FAT, where cluster 2 starts at FileAreaLbo. -1 when the offset is
// negative or does not fit 64 bits.
int64_t ClusterOffset(const VCB& vcb, int64_t firstCluster) {
  int64_t offset = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(vcb.BytesPerCluster), firstCluster, &offset)) return -1;
  if (vcb.IsFatVolume) {
    if (vcb.pBpb->SectorsPerFat != 0) {
      QCHECK_TEXT(FileAreaMatchesLayout(vcb),
                  "Vcb->AllocationSupport.FileAreaLbo==((Vcb->pBpb->Fats*Vcb->pBpb->SectorsPerFat+Vcb->pBpb->"
                  "ReservedSectors)*Vcb->BytesPerSector)+(((Vcb->pBpb->RootEntries*32+(Vcb->BytesPerSector-1))/"
                  "Vcb->BytesPerSector)*Vcb->BytesPerSector)");
    }
    int64_t shift = static_cast<int64_t>(vcb.AllocationSupport.FileAreaLbo) - 2 * static_cast<int64_t>(vcb.BytesPerCluster);
    if (__builtin_add_overflow(offset, shift, &offset)) return -1;
  }
  return offset;
}

}  // namespace

ReadPrimitive SetReadPrimitive(ReadPrimitive read) {
  ReadPrimitive previous = readPrimitive;
  readPrimitive = read ? read : &SystemRead;
  return previous;
}

ReadOutcome ReadVolumeBytes(const VCB& vcb, int64_t offset, void* buffer, size_t length) {
  ReadOutcome outcome = Request(vcb, offset, length);
  if (offset < 0 || length > static_cast<uint64_t>(INT64_MAX - offset)) return OffVolume(std::move(outcome));
  const HandleTarget target = TargetOfHandle(vcb.hVolume);
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < length) {
    const long n = ReadHandle(target, vcb.hVolume, out + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A device reports an unreadable sector this way, also after part of the
      // bytes came in: nothing from the sector the failure lies in is kept.
      const uint64_t at = SectorStartWithin(offset, done, vcb.BytesPerSector);
      outcome.failures.push_back({at, length - at, ReadFault::SystemError, errno});
      return outcome;
    }
    if (n == 0) {
      outcome.failures.push_back({done, length - done, ReadFault::ShortRead, 0});
      return outcome;
    }
    done += static_cast<size_t>(n);
  }
  return outcome;
}

ReadOutcome ReadSectors(const VCB& vcb, int64_t firstSector, void* buffer, uint32_t count) {
  int64_t offset = 0;
  const uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerSector) * count;
  if (__builtin_mul_overflow(static_cast<int64_t>(vcb.BytesPerSector), firstSector, &offset) || offset < 0)
    return OffVolume(Request(vcb, 0, buffer ? wanted : 0));
  if (!buffer) return Request(vcb, offset, 0);
  return ReadVolumeBytes(vcb, offset, buffer, wanted);
}

ReadOutcome ReadClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count) {
  if (!buffer) throw std::runtime_error("Read_Cluster: Buf is zero");
  if (!vcb.pBpb) throw std::runtime_error("Read_Cluster: no volume is open");
  const int64_t offset = ClusterOffset(vcb, firstCluster);
  const uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  ReadOutcome outcome = offset < 0 ? OffVolume(Request(vcb, 0, wanted)) : ReadVolumeBytes(vcb, offset, buffer, wanted);
  outcome.firstCluster = firstCluster;
  return outcome;
}

void AdviseClusters(const VCB& vcb, int64_t firstCluster, uint64_t count) {
  if (!vcb.pBpb || vcb.hVolume <= 0 || count == 0) return;
  const int64_t offset = ClusterOffset(vcb, firstCluster);
  uint64_t length = 0;
  if (offset < 0 || __builtin_mul_overflow(static_cast<uint64_t>(vcb.BytesPerCluster), count, &length)) return;
  const HandleTarget target = TargetOfHandle(vcb.hVolume);
  if (target.device) return;
  if (target.length > 0) {
    if (offset >= target.length) return;
    length = std::min<uint64_t>(length, static_cast<uint64_t>(target.length - offset));
  }
  int64_t at = 0;
  if (__builtin_add_overflow(target.start, offset, &at) || length > static_cast<uint64_t>(INT64_MAX)) return;
  ::posix_fadvise(static_cast<int>(vcb.hVolume), at, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}
