// The FAT copy a loaded FAT volume holds while it is scanned: the first FAT,
// read through FatTable's bounded cache, with the volume's cluster limits.
//
// The volume session owns one; the FAT deleted-file scan opens it for its run
// and the cluster scan for a volume that is FAT now. Every reader of a chain
// or of one entry during a scan goes through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fat/fat_table.h"
#include "volume/vcb.h"

class FatCopy {
 public:
  // The copy of `vcb`'s volume, not opened yet; `vcb` must outlive it.
  explicit FatCopy(const VCB& vcb) : vcb_(&vcb) {}
  FatCopy(const FatCopy&) = delete;
  FatCopy& operator=(const FatCopy&) = delete;

  // Opens the first FAT (replacing one opened before); a volume with no FAT
  // bytes to read leaves the copy closed.
  void Load();
  // A FAT given whole (tests): replaces the one opened before.
  void Use(std::vector<uint8_t> bytes);
  void Free() { table_.reset(); }
  bool loaded() const { return table_ != nullptr; }
  // The table; null when closed.
  const FatTable* table() const { return table_.get(); }

  // The raw entry of cluster FatIndex (ReadFatEntry of fat/fat_table.h): from
  // the table, or, closed, the end-of-chain value after the index checks.
  uint32_t ReadEntry(uint32_t FatIndex) const;
  // The class (FatEntryClass) of an entry value of this volume's width.
  uint32_t Classify(uint32_t value) const { return ClassifyFatEntry(vcb_, value); }

  // The volume's last cluster: clusters run from 2 to TotalClusters + 1.
  uint32_t LastCluster() const;
  const VCB& vcb() const { return *vcb_; }

 private:
  const VCB* vcb_;
  std::unique_ptr<FatTable> table_;
};
