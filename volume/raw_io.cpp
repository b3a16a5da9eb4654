#include "volume/raw_io.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "volume/byte_device.h"
#include "volume/checks.h"
#include "volume/device_bytes.h"
#include "volume/sector_retry.h"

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

ReadOutcome NewOutcome(const VCB& vcb, int64_t offset, size_t length) {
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

namespace {

// One request of the reader: its bytes, where they go, and the sector grid
// they lie on.
class Request {
 public:
  Request(const VCB& vcb, ReadOutcome& outcome, uint8_t* buffer)
      : handle_(vcb.hVolume),
        target_(TargetOfHandle(vcb.hVolume)),
        outcome_(outcome),
        out_(buffer),
        sector_(vcb.BytesPerSector ? vcb.BytesPerSector : 512) {}

  // Reads bytes [from, to) of the request, repeating short system reads.
  // Returns how many came in before the device refused (errno kept) or ended.
  uint64_t Read(uint64_t from, uint64_t to, int& error) {
    uint64_t done = from;
    error = 0;
    while (done < to) {
      const long n = ReadHandle(target_, handle_, out_ + done, to - done, outcome_.offset + static_cast<int64_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return done - from;
      }
      if (n == 0) return done - from;
      done += static_cast<uint64_t>(n);
    }
    return done - from;
  }

  // The request's sectors, counted on the volume.
  int64_t FirstSector() const { return outcome_.offset / sector_; }
  int64_t EndSector() const {
    return static_cast<int64_t>((static_cast<uint64_t>(outcome_.offset) + outcome_.wanted + sector_ - 1) / sector_);
  }
  // Sector `s`'s first byte as a position in the request (clipped to it).
  uint64_t At(int64_t s) const {
    const int64_t byte = s * static_cast<int64_t>(sector_);
    if (byte <= outcome_.offset) return 0;
    return std::min<uint64_t>(outcome_.wanted, static_cast<uint64_t>(byte - outcome_.offset));
  }

  // Reads whole sectors [first, first + count) (as far as they lie in the request).
  SectorReadResult ReadSectorRange(int64_t first, int64_t count) {
    const uint64_t from = At(first);
    const uint64_t to = At(first + count);
    int error = 0;
    const uint64_t got = Read(from, to, error);
    if (got == to - from) return SectorReadResult::Read;
    return error == 0 ? SectorReadResult::Ended : SectorReadResult::Failed;
  }

  void Fail(uint64_t from, uint64_t to, ReadFault fault, int error) {
    if (from >= to) return;
    std::vector<ReadFailure>& f = outcome_.failures;
    if (!f.empty() && f.back().at + f.back().length == from && f.back().fault == fault && f.back().error == error) {
      f.back().length += to - from;
      return;
    }
    f.push_back({from, to - from, fault, error});
  }

 private:
  const HANDLE handle_;
  const HandleTarget target_;
  ReadOutcome& outcome_;
  uint8_t* const out_;
  const uint32_t sector_;
};

// What was not read is zeros, not whatever the system left in the buffer.
ReadOutcome ZeroFailures(ReadOutcome outcome, uint8_t* buffer) {
  for (const ReadFailure& f : outcome.failures) std::memset(buffer + f.at, 0, f.length);
  return outcome;
}

// The device ended at byte `at` of the request. When the source is shorter
// than it was when first read, the operation cannot go on: SourceShrankError.
void CheckNotShrunk(const VCB& vcb, const ReadOutcome& outcome, uint64_t at) {
  const int64_t before = vcb.pReadState ? vcb.pReadState->sourceBytesAtFirstRead : 0;
  if (before <= 0 || outcome.offset + static_cast<int64_t>(at) >= before) return;
  const int64_t now = VolumeDeviceBytes(vcb.hVolume);
  if (now < before) throw SourceShrankError(now);
}

}  // namespace

ReadOutcome ReadVolumeBytes(const VCB& vcb, int64_t offset, void* buffer, size_t length) {
  ReadOutcome outcome = NewOutcome(vcb, offset, length);
  if (offset < 0 || length > static_cast<uint64_t>(INT64_MAX - offset)) return OffVolume(std::move(outcome));
  if (length == 0) return outcome;
  VolumeReadState* state = vcb.pReadState.get();
  if (state && state->sourceBytesAtFirstRead < 0) state->sourceBytesAtFirstRead = VolumeDeviceBytes(vcb.hVolume);
  Request request(vcb, outcome, static_cast<uint8_t*>(buffer));
  const int64_t firstSector = request.FirstSector();
  const int64_t endSector = request.EndSector();

  // The whole request at once, unless it holds sectors already known to be
  // unreadable or starts inside a dead run being passed over.
  uint64_t done = 0;
  bool failedWhole = false;
  UnreadableSectors* known = state ? &state->unreadable : nullptr;
  if (!known || (known->empty() && known->deadRun.start < 0) ||
      (known->In(firstSector, endSector).empty() && !known->SkippedByDeadRun(firstSector))) {
    int error = 0;
    done = request.Read(0, length, error);
    if (done == length) return outcome;
    if (error == 0) {
      CheckNotShrunk(vcb, outcome, done);
      request.Fail(done, length, ReadFault::ShortRead, 0);
      return ZeroFailures(std::move(outcome), static_cast<uint8_t*>(buffer));
    }
    // A device reports an unreadable sector this way, also after part of the
    // bytes came in: nothing from the sector the failure lies in is kept.
    done = SectorStartWithin(offset, done, vcb.BytesPerSector);
    if (!known || !IsMediaError(error) || vcb.BytesPerSector == 0) {
      request.Fail(done, length, ReadFault::SystemError, error);
      return ZeroFailures(std::move(outcome), static_cast<uint8_t*>(buffer));
    }
    failedWhole = true;
  }

  // Sector by sector where it failed: what can be read is kept.
  const int64_t from = static_cast<int64_t>((static_cast<uint64_t>(offset) + done) / vcb.BytesPerSector);
  const RetryResult retry = ReadAroundFailures(
      [&request](int64_t first, int64_t count) { return request.ReadSectorRange(first, count); }, from, endSector,
      *known, failedWhole);
  for (const SectorRun& lost : retry.lost)
    request.Fail(request.At(lost.first), request.At(lost.first + lost.count),
                 lost.skipped ? ReadFault::Skipped : ReadFault::SystemError, EIO);
  if (retry.endedAt >= 0) {
    CheckNotShrunk(vcb, outcome, request.At(retry.endedAt));
    request.Fail(request.At(retry.endedAt), length, ReadFault::ShortRead, 0);
  }
  return ZeroFailures(std::move(outcome), static_cast<uint8_t*>(buffer));
}

ReadOutcome ReadSectors(const VCB& vcb, int64_t firstSector, void* buffer, uint32_t count) {
  int64_t offset = 0;
  const uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerSector) * count;
  if (__builtin_mul_overflow(static_cast<int64_t>(vcb.BytesPerSector), firstSector, &offset) || offset < 0)
    return OffVolume(NewOutcome(vcb, 0, buffer ? wanted : 0));
  if (!buffer) return NewOutcome(vcb, offset, 0);
  return ReadVolumeBytes(vcb, offset, buffer, wanted);
}

ReadOutcome ReadClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count) {
  if (!buffer) throw std::runtime_error("Read_Cluster: Buf is zero");
  if (!vcb.pBpb) throw std::runtime_error("Read_Cluster: no volume is open");
  const int64_t offset = ClusterOffset(vcb, firstCluster);
  const uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  ReadOutcome outcome = offset < 0 ? OffVolume(NewOutcome(vcb, 0, wanted)) : ReadVolumeBytes(vcb, offset, buffer, wanted);
  outcome.firstCluster = firstCluster;
  return outcome;
}

void AdviseClusters(const VCB& vcb, int64_t firstCluster, uint64_t count) {
  if (!vcb.pBpb || vcb.hVolume <= 0 || count == 0) return;
  // A device with unreadable sectors is read only as asked: the system's read
  // ahead would meet them again, and each may take the device seconds.
  if (vcb.pReadState && !vcb.pReadState->unreadable.empty()) return;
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

bool ReadClustersFromMemory(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count, ReadOutcome& outcome) {
  if (!buffer || !vcb.pBpb || vcb.hVolume <= 0 || count == 0 || readPrimitive != &SystemRead) return false;
  if (vcb.pReadState && !vcb.pReadState->unreadable.empty()) return false;
  // A FAT12/16 file area out of its place is ReadClusters' to tell.
  if (vcb.IsFatVolume && vcb.pBpb->SectorsPerFat != 0 && !FileAreaMatchesLayout(vcb)) return false;
  const int64_t offset = ClusterOffset(vcb, firstCluster);
  const uint64_t length = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  if (offset < 0 || length == 0 || length > static_cast<uint64_t>(INT64_MAX - offset)) return false;
  const HandleTarget target = TargetOfHandle(vcb.hVolume);
  if (target.device) return false;
  if (target.length > 0 && (offset >= target.length || length > static_cast<uint64_t>(target.length - offset)))
    return false;
  int64_t at = 0;
  if (__builtin_add_overflow(target.start, offset, &at)) return false;
  iovec piece{buffer, static_cast<size_t>(length)};
  const ssize_t n = ::preadv2(static_cast<int>(vcb.hVolume), &piece, 1, static_cast<off_t>(at), RWF_NOWAIT);
  if (n < 0 || static_cast<uint64_t>(n) != length) return false;
  outcome = NewOutcome(vcb, offset, static_cast<size_t>(length));
  outcome.firstCluster = firstCluster;
  return true;
}
