#include "volume/raw_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"

namespace {

long SystemRead(int fd, void* buffer, size_t length, int64_t offset) {
  return ::pread(fd, buffer, length, static_cast<off_t>(offset));
}

ReadPrimitive readPrimitive = &SystemRead;

// Linux reports an unreadable sector of a device as EIO: that is the bad-cluster
// case. Every other failure is shown as a system error.
bool IsBadClusterError(int code) { return code == EIO; }

// Reads `length` bytes at byte `offset`, repeating short reads until the end of
// the volume. Returns the bytes read (fewer only at the end of the volume), or
// -1 with the last error set when a read fails, even after part of the bytes
// came in (a device reports an unreadable sector that way).
int64_t ReadAt(HANDLE volume, int64_t offset, void* buffer, size_t length) {
  if (offset < 0 || length > static_cast<size_t>(INT64_MAX - offset)) {
    SetLastError(EINVAL);
    return -1;
  }
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < length) {
    long n = readPrimitive(static_cast<int>(volume), out + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  SetLastError(0);
  return static_cast<int64_t>(done);
}

// The FAT12/16 layout check of Read_Cluster, computed as the check reads (the
// 32-bit products wrap as they do there); a sector size of 0 fails it.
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

void RequireVolume(const VCB& vcb, const void* buffer) {
  if (!buffer) throw std::runtime_error("Read_Cluster: Buf is zero");
  if (!vcb.pBpb) throw std::runtime_error("Read_Cluster: no volume is open");
}

}  // namespace

int64_t ReadVolumeBytes(HANDLE volume, int64_t offset, void* buffer, size_t length) {
  return ReadAt(volume, offset, buffer, length);
}

ReadPrimitive SetReadPrimitive(ReadPrimitive read) {
  ReadPrimitive previous = readPrimitive;
  readPrimitive = read ? read : &SystemRead;
  return previous;
}

void ReadSectors(const VCB& vcb, int64_t firstSector, void* buffer, uint32_t count) {
  int64_t offset = 0;
  bool positioned = !__builtin_mul_overflow(static_cast<int64_t>(vcb.BytesPerSector), firstSector, &offset) && offset >= 0;
  if (!positioned) {
    // Positioning failed: shown, and the read below fails the same way.
    SetLastError(EINVAL);
    ShowLastError();
  }
  if (!buffer) return;
  uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerSector) * count;
  int64_t bytesRead = positioned ? ReadAt(vcb.hVolume, offset, buffer, wanted) : 0;
  if (bytesRead < 0) {
    ShowLastError();
    bytesRead = 0;
  }
  QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerSector*numberToRead");
}

void Read_Cluster(VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count) {
  RequireVolume(vcb, buffer);
  bool& repeatFlag = vcb.ReadClusterRepeatFlag;
  int64_t offset = ClusterOffset(vcb, firstCluster);
  uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  if (offset < 0) {
    // No such position on the volume: shown like a failed read, buffer unfilled.
    SetLastError(EINVAL);
    ShowLastError();
    repeatFlag = false;
    return;
  }
  int64_t bytesRead = ReadAt(vcb.hVolume, offset, buffer, wanted);
  if (bytesRead >= 0) {
    QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerCluster*numberToRead");
    repeatFlag = false;
    return;
  }
  if (IsBadClusterError(GetLastError())) {
    std::string text = FormatText(LoadStringOr(IDS_BAD_CLUSTER, "Could not read cluster %d, error_invalid_parameter/r/nPossible bad cluster").c_str(),
                                  static_cast<int>(static_cast<uint32_t>(firstCluster)));
    if (repeatFlag) AppMessageBox(text, MB_OK | MB_SETFOREGROUND);
    repeatFlag = true;
    throw std::invalid_argument("Read_Cluster:  Could not read cluster , error_invalid_parameter");
  }
  ShowLastError();
  repeatFlag = false;
}

bool TryReadClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count) {
  RequireVolume(vcb, buffer);
  const int64_t offset = ClusterOffset(vcb, firstCluster);
  const uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  if (offset < 0) return false;
  return ReadAt(vcb.hVolume, offset, buffer, wanted) == static_cast<int64_t>(wanted);
}

void ReadAttributeClusters(const VCB& vcb, int64_t firstCluster, void* buffer, uint32_t count) {
  RequireVolume(vcb, buffer);
  int64_t offset = ClusterOffset(vcb, firstCluster);
  uint64_t wanted = static_cast<uint64_t>(vcb.BytesPerCluster) * count;
  int64_t bytesRead = -1;
  if (offset < 0) SetLastError(EINVAL);
  else bytesRead = ReadAt(vcb.hVolume, offset, buffer, wanted);
  if (bytesRead < 0) {
    ShowLastError();
    bytesRead = 0;
  }
  QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerCluster*numberToRead");
}
