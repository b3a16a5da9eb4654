/*
 * Serves the entries of one FAT directory by index, either straight from a buffer the caller holds
 * or from a list of clusters loaded piece by piece. Window() picks the piece that holds the entry,
 * keeps the tail of the previous one in front of it and lets Load() read it. Release() empties the
 * window but keeps begin_, end_ and carried_, so the next Window() call can rebuild the same
 * bytes. An empty clusters_ marks the in-memory form throughout.
 */
#include "fat/fat_directory_reader.h"

#include <algorithm>

#include "fat/fat_layout.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

constexpr size_t kEntryBytes = fat::kEntrySize;

// The last kCarriedEntries entries of `bytes` (all of them when fewer).
std::vector<uint8_t> LastEntries(const std::vector<uint8_t>& bytes) {
  // The min keeps the start iterator inside the buffer when it holds fewer than kCarriedEntries
  // entries.
  const size_t keep = std::min(bytes.size(), kCarriedEntries * kEntryBytes);
  return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
}

}  // namespace

FatDirectoryReader::FatDirectoryReader(VCB& vcb, ByteSpan directory, uint32_t firstCluster)
    : vcb_(vcb), memory_(directory), memoryCluster_(firstCluster) {}

uint32_t FatDirectoryReader::ClusterOf(size_t index) const {
  if (clusters_.empty() || entriesPerCluster_ == 0) return memoryCluster_;
  // An index past the end is answered with the last cluster.
  return clusters_[std::min(index / entriesPerCluster_, clusters_.size() - 1)];
}

uint32_t FatDirectoryReader::IndexInCluster(size_t index) const {
  if (clusters_.empty() || entriesPerCluster_ == 0) return static_cast<uint32_t>(index);
  return static_cast<uint32_t>(index % entriesPerCluster_);
}

FatDirectoryReader::FatDirectoryReader(VCB& vcb, std::vector<uint32_t> clusters)
    : vcb_(vcb), clusters_(std::move(clusters)) {
  entriesPerCluster_ = vcb.BytesPerCluster / kEntryBytes;
  // At least one cluster, so clusters larger than a piece still make progress; 4096-byte clusters
  // give 16 per piece.
  pieceClusters_ = std::max<size_t>(1, kDirectoryPieceBytes / std::max<uint32_t>(vcb.BytesPerCluster, 1));
}

size_t FatDirectoryReader::EntryCount() const {
  if (clusters_.empty()) return memory_.size() / kEntryBytes;
  return clusters_.size() * entriesPerCluster_;
}

void FatDirectoryReader::Load() {
  const size_t pieceBytes = (end_ - begin_) * static_cast<size_t>(vcb_.BytesPerCluster);
  window_.assign(carried_.size() + pieceBytes, 0);
  std::copy(carried_.begin(), carried_.end(), window_.begin());
  // The window now starts with carried_, so the released copy is no longer needed; shrinking
  // returns its memory too.
  released_.clear();
  released_.shrink_to_fit();
  // Unreadable sectors read as zeros (free entries): only the entries they held are lost.
  ReportKeepingWhatCameIn(
      ReadClusters(vcb_, clusters_[begin_], window_.data() + carried_.size(), static_cast<uint32_t>(end_ - begin_)),
      vcb_);
}

ByteSpan FatDirectoryReader::Window(size_t index, size_t& at) {
  if (clusters_.empty()) {
    at = index;
    return memory_;
  }
  const size_t cluster = index / entriesPerCluster_;
  if (cluster < begin_ || cluster >= end_) {
    // The next piece: it carries the last entries of the one before.
    std::vector<uint8_t> carried = window_.empty() ? released_ : LastEntries(window_);
    // On the first call begin_ and end_ are both 0, so cluster 0 counts as following, with nothing
    // yet to carry.
    if (cluster != end_) carried.clear();  // not the piece that follows: nothing to carry
    begin_ = cluster;
    end_ = begin_ + 1;
    while (end_ < clusters_.size() && end_ - begin_ < pieceClusters_ && clusters_[end_] == clusters_[end_ - 1] + 1)
      ++end_;
    carried_ = std::move(carried);
    window_.clear();
  }
  if (window_.empty()) Load();
  // With 128 entries per cluster, a piece starting at cluster index 16 and 20 carried entries,
  // index 2050 lands at 20 + (2050 - 2048) = 22.
  at = carried_.size() / kEntryBytes + (index - begin_ * entriesPerCluster_);
  return ByteSpan(window_.data(), window_.size());
}

void FatDirectoryReader::Release() {
  if (clusters_.empty() || window_.empty()) return;
  // Taken before the window goes, because the next entry asked for may already belong to the
  // following piece.
  released_ = LastEntries(window_);
  std::vector<uint8_t>().swap(window_);
}
