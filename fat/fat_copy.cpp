/*
 * Serves single FAT entries from one replaceable table, falling back to an empty span while none
 * is held.
 */
#include "fat/fat_copy.h"

#include <algorithm>
#include <utility>

void FatCopy::Load() {
  table_.reset();
  auto table = std::make_unique<FatTable>(*vcb_);
  if (table->size() > 0) table_ = std::move(table);
}

void FatCopy::Use(std::vector<uint8_t> bytes) { table_ = std::make_unique<FatTable>(*vcb_, std::move(bytes)); }

uint32_t FatCopy::ReadEntry(uint32_t FatIndex) const {
  return table_ ? table_->ReadEntry(FatIndex) : ReadFatEntry(FatIndex, ByteSpan(), vcb_);
}

uint32_t FatCopy::LastCluster() const {
  // Clamping before the cast keeps an oversized count from wrapping to a small limit.
  return static_cast<uint32_t>(std::clamp<int64_t>(vcb_->TotalClusters + 1, 0, UINT32_MAX));
}
