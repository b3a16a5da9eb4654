// A FAT directory read in pieces against the same directory read whole: for
// any cluster size, any order of clusters (runs and jumps), any entry bytes
// and any points where the reader lets its piece go, every entry decodes the
// same, long names reaching back across pieces included.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fat/fat_directory_reader.h"
#include "fat/fat_entry.h"
#include "base/le_reader.h"
#include "volume/vcb.h"

namespace {

int Device() {
  static const int fd = ::memfd_create("directory", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const ByteSpan in(data, size);
  VCB vcb;
  vcb.IsFatVolume = true;
  vcb.BytesPerSector = 512;
  vcb.BytesPerCluster = 512u << (le8(in, 0) % 3);  // 512 .. 2 KiB: pieces of 32 to 128 clusters
  vcb.pBpb->SectorsPerFat = 0;                     // FAT32: cluster 2 starts at FileAreaLbo
  vcb.AllocationSupport.FileAreaLbo = 0;
  const size_t clusterBytes = vcb.BytesPerCluster;

  // The directory's clusters: runs of consecutive clusters with jumps between.
  const size_t count = 1 + le8(in, 1) % 100;
  std::vector<uint32_t> clusters;
  uint32_t next = 2 + le8(in, 2);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t step = data[(3 + i) % size];
    if (i > 0) next += step % 4 == 0 ? 1 + step % 4 : 1;
    clusters.push_back(next);
  }
  // The volume: every cluster of the directory filled from the input.
  const uint32_t highest = clusters.back();
  std::vector<uint8_t> volume(static_cast<size_t>(highest - 1) * clusterBytes);
  for (size_t i = 0; i < volume.size(); ++i) volume[i] = data[i % size];
  std::vector<uint8_t> whole(count * clusterBytes);
  for (size_t i = 0; i < count; ++i)
    std::copy_n(volume.begin() + static_cast<std::ptrdiff_t>((clusters[i] - 2) * clusterBytes), clusterBytes,
                whole.begin() + static_cast<std::ptrdiff_t>(i * clusterBytes));
  const int fd = Device();
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, volume.data(), volume.size(), 0) != static_cast<ssize_t>(volume.size()))
    return 0;
  vcb.hVolume = fd;

  FatDirectoryReader reader(vcb, clusters);
  if (reader.EntryCount() != whole.size() / 32) __builtin_trap();
  bool afterLongName = false;
  const ByteSpan wholeSpan(whole.data(), whole.size());
  for (size_t i = 0; i < reader.EntryCount(); ++i) {
    size_t at = 0;
    const ByteSpan window = reader.Window(i, at);
    const FatEntry a = DecodeFatDirectoryEntry(wholeSpan, i, afterLongName);
    const FatEntry b = DecodeFatDirectoryEntry(window, at, afterLongName);
    if (a.kind != b.kind || a.name != b.name || a.size != b.size || a.clusterLow != b.clusterLow) __builtin_trap();
    if (reader.HeldBytes() > std::max<size_t>(kDirectoryPieceBytes, clusterBytes) + 2 * kCarriedEntries * 32)
      __builtin_trap();
    afterLongName = a.kind == FatEntryKind::LongName;
    if ((data[i % size] & 0x3F) == 0x3F) reader.Release();  // as before a subdirectory
  }
  vcb.hVolume = 0;
  return 0;
}
