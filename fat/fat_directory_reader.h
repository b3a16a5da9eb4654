// The entries of one FAT directory, read a piece at a time.
//
// A subdirectory's clusters are read in pieces (a run of consecutive clusters
// of at most kDirectoryPieceBytes, or one cluster when clusters are larger).
// Only the piece being scanned is held, with the entries just before it that a
// long name may reach back into; Release() lets the piece go while a
// subdirectory is scanned, and the next look at an entry reads it again. So a
// descent through nested directories holds one piece at a time, however deep
// it goes and whatever size the entries claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/le_reader.h"

struct VCB;

// The most bytes of consecutive clusters read as one piece.
constexpr size_t kDirectoryPieceBytes = 64 * 1024;
// Entries kept from before a piece: a long name of at most 255 units spans at
// most 20 entries before its short entry.
constexpr size_t kCarriedEntries = 20;

class FatDirectoryReader {
 public:
  // A directory the caller holds in memory (the root, a cluster the cluster
  // scan found), read from `firstCluster` (0: the FAT12/16 root): nothing is
  // read, nothing released.
  FatDirectoryReader(VCB& vcb, ByteSpan directory, uint32_t firstCluster = 0);
  // A directory made of `clusters`, in order.
  FatDirectoryReader(VCB& vcb, std::vector<uint32_t> clusters);

  // The number of 32-byte entries of the directory.
  size_t EntryCount() const;

  // Bytes that hold entry `index` (below EntryCount()) and, when it is not the
  // first of the directory, the entries just before it; `at` receives the
  // entry's index in them. Reads its piece when it is not held. Valid until the
  // next call or Release(). Entries are asked for in order.
  ByteSpan Window(size_t index, size_t& at);

  // Where entry `index` lies: the cluster holding it and its index there
  // (for a directory held in memory, its first cluster and `index`).
  uint32_t ClusterOf(size_t index) const;
  uint32_t IndexInCluster(size_t index) const;

  // Lets the piece go (while a subdirectory is scanned).
  void Release();

  // The bytes held now.
  size_t HeldBytes() const { return carried_.size() + window_.size() + released_.size(); }

 private:
  void Load();

  VCB& vcb_;
  ByteSpan memory_;                // the caller's directory, when given whole
  uint32_t memoryCluster_ = 0;     // the cluster it was read from
  std::vector<uint32_t> clusters_;
  size_t entriesPerCluster_ = 0;
  size_t pieceClusters_ = 1;       // the most clusters of one piece
  // The piece is clusters_[begin_, end_); window_ holds carried_ and then it.
  size_t begin_ = 0;
  size_t end_ = 0;
  std::vector<uint8_t> carried_;   // the entries before the piece
  std::vector<uint8_t> window_;    // empty before the first piece and while released
  std::vector<uint8_t> released_;  // the last entries of a released window, carried into the next piece
};
