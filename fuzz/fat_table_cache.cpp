// The FAT read through its block cache against the FAT read whole: any boot
// geometry, any device bytes, any entry asked for, the same answer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fat/fat_table.h"
#include "base/le_reader.h"
#include "volume/vcb.h"

namespace {

// The device: a memory file holding the input.
int Device() {
  static const int fd = ::memfd_create("fat", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const ByteSpan in(data, size);
  VCB vcb;
  vcb.BytesPerSector = 128u << (le8(in, 0) % 6);  // 128 .. 4096
  vcb.AllocationSupport.FatEntryBits = le8(in, 1) % 3 == 0 ? 12 : le8(in, 1) % 3 == 1 ? 16 : 32;
  vcb.AllocationSupport.NumberOfClusters = le32(in, 4) % (1u << 20);
  vcb.pBpb->ReservedSectors = le8(in, 2) % 4;
  vcb.pBpb->SectorsPerFat = le8(in, 3) % 2 ? 0 : le16(in, 2);
  vcb.pBpb->Fat32SectorsPerFat = le32(in, 4);

  // The device holds a large stretch of the input's bytes over and over, so
  // that the FAT spans several cache blocks.
  const int fd = Device();
  if (fd < 0) return 0;
  std::vector<uint8_t> device(static_cast<size_t>(le8(in, 0)) * 1024 + size);
  for (size_t i = 0; i < device.size(); ++i) device[i] = data[i % size] ^ static_cast<uint8_t>(i >> 12);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, device.data(), device.size(), 0) != static_cast<ssize_t>(device.size()))
    return 0;
  vcb.hVolume = fd;

  const FatTable table(vcb);
  const uint64_t start = uint64_t{vcb.pBpb->ReservedSectors} * vcb.BytesPerSector;
  if (table.size() > 0 && (start > device.size() || table.size() > device.size() - start)) __builtin_trap();
  const ByteSpan whole = table.size() ? ByteSpan(device.data() + start, table.size()) : ByteSpan();
  // Entries in order, then from all over the FAT and past its end.
  const uint32_t last = vcb.AllocationSupport.NumberOfClusters + 1;
  for (uint32_t k = 2; k <= last && k < 5000; ++k)
    if (table.ReadEntry(k) != ReadFatEntry(k, whole, &vcb)) __builtin_trap();
  for (size_t i = 8; i + 4 <= size; i += 4) {
    const uint32_t k = le32(in, i) % (last + 3);
    if (k < 2 || k > last) continue;
    if (table.ReadEntry(k) != ReadFatEntry(k, whole, &vcb)) __builtin_trap();
  }
  if (table.CachedBytes() > kFatCacheBytes) __builtin_trap();
  vcb.hVolume = 0;
  return 0;
}
