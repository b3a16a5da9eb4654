// Fuzzes the one check of the record at a cluster: finding the numbered
// record among a cluster's slots, and the record check with its fixups, for
// the record sizes a volume may have (none, smaller than, equal to and larger
// than the bytes). Input: one byte picks the record size, four bytes
// (little-endian) give the record number asked for, the rest is the clusters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ntfs/record_at_cluster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 5;
  if (size < kHeader) return 0;
  static const uint32_t kSizes[] = {0, 512, 1024, 4096};
  const uint32_t recordSize = kSizes[data[0] % 4];
  int32_t number;
  std::memcpy(&number, data + 1, 4);
  std::vector<uint8_t> bytes(data + kHeader, data + size);

  const size_t slot = RecordSlot(ByteSpan(bytes.data(), bytes.size()), recordSize, number);
  if (slot > bytes.size() || (slot != 0 && (recordSize == 0 || slot % recordSize != 0))) __builtin_trap();
  if (slot != 0 && bytes.size() - slot < recordSize) __builtin_trap();

  const MutableByteSpan at(bytes.data() + slot, bytes.size() - slot);
  const ClusterRecordCheck check = CheckClusterRecord(at, recordSize);
  if (check.size > at.size()) __builtin_trap();
  if (check.verdict == RecordVerdict::Ok) {
    // An accepted record still carries its signature and is as long as the
    // volume's records (or, without a record size, at most the bytes).
    if (std::memcmp(at.data(), "FILE", 4) != 0) __builtin_trap();
    if (recordSize != 0 && check.size != recordSize) __builtin_trap();
  }
  return 0;
}
