#include "volume/partition_table.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <string_view>

namespace {

// libblkid counts partition starts and sizes in 512-byte sectors whatever the
// disk's sector size.
constexpr int64_t kBlkidSector = 512;

// The schemes disks and cards of PCs and cameras use; libblkid's probes of
// the others (Atari, BSD, Sun, ...) are not taken, whose loose signatures
// random bytes can match.
std::string SchemeName(const char* type) {
  if (!type) return std::string();
  const std::string_view t(type);
  if (t == "dos") return "MBR";
  if (t == "gpt") return "GPT";
  return std::string();
}

}  // namespace

PartitionTable ReadPartitionTable(int fd) {
  PartitionTable table;
  blkid_probe probe = blkid_new_probe();
  if (!probe) return table;
  if (blkid_probe_set_device(probe, fd, 0, 0) != 0) {
    blkid_free_probe(probe);
    return table;
  }
  blkid_probe_enable_superblocks(probe, 0);
  blkid_probe_enable_partitions(probe, 1);
  blkid_partlist list = blkid_probe_get_partitions(probe);
  blkid_parttable root = list ? blkid_partlist_get_table(list) : nullptr;
  if (root) table.scheme = SchemeName(blkid_parttable_get_type(root));
  if (!table.scheme.empty()) {
    const int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
      blkid_partition p = blkid_partlist_get_partition(list, i);
      // Containers (the extended partition) hold partitions, not a volume;
      // tables nested inside a partition (a BSD label) are not the disk's.
      if (!p || blkid_partition_is_extended(p) || blkid_partition_get_table(p) != root) continue;
      const blkid_loff_t start = blkid_partition_get_start(p), size = blkid_partition_get_size(p);
      if (start < 0 || size <= 0 || start > INT64_MAX / kBlkidSector || size > INT64_MAX / kBlkidSector) continue;
      DiskPartition partition;
      partition.number = blkid_partition_get_partno(p);
      partition.offset = start * kBlkidSector;
      partition.length = size * kBlkidSector;
      table.partitions.push_back(partition);
    }
    std::stable_sort(table.partitions.begin(), table.partitions.end(),
                     [](const DiskPartition& a, const DiskPartition& b) { return a.number < b.number; });
  }
  blkid_free_probe(probe);
  return table;
}

std::string PartitionTableText(const PartitionTable& table) {
  const size_t n = table.partitions.size();
  const std::string article = table.scheme == "MBR" ? "an " : "a ";
  return article + table.scheme + " partition table with " + std::to_string(n) + (n == 1 ? " partition" : " partitions");
}
