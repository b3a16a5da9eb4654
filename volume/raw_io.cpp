#include "volume/raw_io.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"

namespace {

constexpr size_t kPage = 4096;

// Set by an unreadable cluster, cleared by the next good read: the second
// failure in a row also shows the bad-cluster message.
bool repeatFlag = false;

// Linux reports an unreadable sector of a device as EIO: that is the bad-cluster
// case. Every other failure is shown as a system error.
bool IsBadClusterError(int code) { return code == EIO; }

// Reads `length` bytes at byte `offset`: repeats short reads until the end of
// the volume or an error. -1 with the last error set on failure.
int64_t ReadAt(HANDLE volume, int64_t offset, void* buffer, size_t length) {
  if (offset < 0) {
    SetLastError(EINVAL);
    return -1;
  }
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < length) {
    ssize_t n = ::pread(static_cast<int>(volume), out + done, length - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errno);
      return done ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  SetLastError(0);
  return static_cast<int64_t>(done);
}

// The byte offset of cluster `firstCluster` after the FAT offset rule.
int64_t ClusterOffset(int64_t firstCluster) {
  int64_t offset = static_cast<int64_t>(Vcb->BytesPerCluster) * firstCluster;
  if (Vcb->IsFatVolume) {
    if (Vcb->pBpb->SectorsPerFat != 0) {
      QCHECK(Vcb->AllocationSupport.FileAreaLbo==((Vcb->pBpb->Fats*Vcb->pBpb->SectorsPerFat+Vcb->pBpb->ReservedSectors)*Vcb->BytesPerSector)+(((Vcb->pBpb->RootEntries*32+(Vcb->BytesPerSector-1))/Vcb->BytesPerSector)*Vcb->BytesPerSector));
    }
    offset = offset + Vcb->AllocationSupport.FileAreaLbo - 2 * static_cast<int64_t>(Vcb->BytesPerCluster);
  }
  return offset;
}

}  // namespace

uint8_t* AllocBuffer(size_t size) {
  if (size == 0) return nullptr;
  size_t rounded = (size + kPage - 1) / kPage * kPage;
  if (rounded < size) throw OutOfMemory("Can't allocate memory for buffer");
  void* p = nullptr;
  if (posix_memalign(&p, kPage, rounded) != 0 || !p) throw OutOfMemory("Can't allocate memory for buffer");
  std::memset(p, 0, rounded);
  return static_cast<uint8_t*>(p);
}

void FreeBuffer(void* buffer) { std::free(buffer); }

size_t BufferCapacity(const void* buffer) {
  return buffer ? malloc_usable_size(const_cast<void*>(buffer)) / kPage * kPage : 0;
}

int64_t ReadVolumeBytes(HANDLE volume, int64_t offset, void* buffer, size_t length) {
  return ReadAt(volume, offset, buffer, length);
}

void ReadSectors(HANDLE volume, int64_t firstSector, void* buffer, uint32_t count) {
  int64_t offset = static_cast<int64_t>(Vcb->BytesPerSector) * firstSector;
  if (offset < 0) {
    SetLastError(EINVAL);
    ShowLastError();
  }
  if (!buffer) return;
  uint64_t wanted = static_cast<uint64_t>(Vcb->BytesPerSector) * count;
  int64_t bytesRead = ReadAt(volume, offset, buffer, wanted);
  if (bytesRead < 0) {
    ShowLastError();
    bytesRead = 0;
  }
  QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerSector*numberToRead");
}

void Read_Cluster(HANDLE volume, int64_t firstCluster, void* buffer, uint32_t count) {
  if (!buffer) throw std::runtime_error("Read_Cluster: Buf is zero");
  int64_t offset = ClusterOffset(firstCluster);
  uint64_t wanted = static_cast<uint64_t>(Vcb->BytesPerCluster) * count;
  if (offset < 0) {
    SetLastError(EINVAL);
    ShowLastError();
    repeatFlag = false;
    return;
  }
  int64_t bytesRead = ReadAt(volume, offset, buffer, wanted);
  if (bytesRead >= 0) {
    QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerCluster*numberToRead");
    repeatFlag = false;
    return;
  }
  if (IsBadClusterError(GetLastError())) {
    std::string text = FormatText(LoadString(IDS_BAD_CLUSTER).c_str(), static_cast<int>(static_cast<uint32_t>(firstCluster)));
    if (repeatFlag) AppMessageBox(text, MB_OK | MB_SETFOREGROUND);
    repeatFlag = true;
    throw std::invalid_argument("Read_Cluster:  Could not read cluster , error_invalid_parameter");
  }
  ShowLastError();
  repeatFlag = false;
}

void ReadAttributeClusters(HANDLE volume, int64_t firstCluster, void* buffer, uint32_t count) {
  if (!buffer) throw std::runtime_error("Read_Cluster: Buf is zero");
  int64_t offset = ClusterOffset(firstCluster);
  uint64_t wanted = static_cast<uint64_t>(Vcb->BytesPerCluster) * count;
  int64_t bytesRead = ReadAt(volume, offset, buffer, wanted);
  if (bytesRead < 0) {
    ShowLastError();
    bytesRead = 0;
  }
  QCHECK_TEXT(static_cast<uint64_t>(bytesRead) == wanted, "bytesRead==Vcb->BytesPerCluster*numberToRead");
}

bool ReadClusterRepeatFlag() { return repeatFlag; }
void ResetReadClusterRepeatFlag() { repeatFlag = false; }
