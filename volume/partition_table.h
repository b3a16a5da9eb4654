// The partition table of a disk or a whole-disk image, read with libblkid's
// partition probing: MBR (primary, extended and logical partitions) and GPT
// (behind its protective MBR). A source without one (a "superfloppy": a
// volume from its first sector) has an empty table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DiskPartition {
  int number = 0;       // as the system numbers it: MBR 1-4 primary, 5 up logical; GPT its entry from 1
  int64_t offset = 0;   // bytes from the start of the disk
  int64_t length = 0;   // bytes
};

struct PartitionTable {
  std::string scheme;                     // "MBR", "GPT", or "" when there is no table
  std::vector<DiskPartition> partitions;  // by number; extended partitions (containers) left out
};

// The table of what the descriptor `fd` reads (an image file or a block
// device); an empty table when there is none or it cannot be read.
PartitionTable ReadPartitionTable(int fd);

// "an MBR partition table with 3 partitions", "a GPT partition table with 1 partition".
std::string PartitionTableText(const PartitionTable& table);
