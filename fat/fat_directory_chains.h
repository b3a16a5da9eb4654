// The later clusters of FAT directories whose chains are gone, found among
// the directory clusters without "." and ".." that a scan has seen.
//
// Each directory whose last cluster found has no end mark takes, as its next
// cluster, the candidate the evidence points to, strongest first:
//   - a long name cut at the boundary: the candidate whose first entries
//     carry the checksum of the long-name entries the directory ends with;
//   - the allocation order: the first candidate from the cluster after the
//     data its entries claim (the directory took its next cluster when it
//     filled, just before the data of the file whose entry did not fit);
//   - the directory's own times: a candidate all of whose entries are older
//     than the directory's first is taken only when no other fits (a copied
//     file keeps its older times);
//   - no better claimant: the directories take their next clusters in the
//     order of where their claimed data ends, so that the one whose data ends
//     first takes the first candidate after it; a candidate whose first
//     entries go on with a long name begun before it is left to a directory
//     that ends with that name, and one that begins a name is never taken
//     by a directory that ends in the middle of one.
// A candidate belongs to one directory at most. The candidates no directory
// takes are orphans: chained among themselves by the same evidence, each
// chain a lost directory of its own. Pure: no volume; the caller reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "fat/fat_directory_trace.h"

// The most candidates one scan keeps (a volume of nothing but directory
// clusters costs tens of MiB, not its size): past it, candidates are not
// linked.
constexpr size_t kMaxDirectoryCandidates = size_t{1} << 17;

// What a directory is known to be so far: the marks of its last cluster and
// of all its clusters together.
struct DirectoryTail {
  uint32_t last = 0;            // its last cluster found
  bool ended = false;           // that cluster holds the end mark
  bool longName = false;        // it ends with long-name entries whose short entry is to come
  uint8_t checksum = 0;
  uint16_t nameStart = 0;       // the first unit of its last long-name entry
  uint32_t claimedEnd = 0;      // the cluster after the data its entries claim
  uint32_t earliestTime = 0;    // of all its entries (0: none)
  void Add(const DirectoryClusterTrace& trace);
};

enum class LinkEvidence {
  Refused,   // cannot be the directory's next cluster
  Unlikely,  // may be, but the evidence speaks against it (taken only when nothing else fits)
  Order,     // may be, by the allocation order
  LongName,  // goes on with the long name the directory ends with
};

// Whether `next` may follow the directory whose tail is `tail`.
LinkEvidence LinkDirectoryCluster(const DirectoryTail& tail, const DirectoryClusterTrace& next);

class DirectoryChains {
 public:
  // `windowClusters`: how far past the end of a directory's claimed data its
  // next cluster is looked for. `cover`, when given, is asked before a search
  // of clusters [first, last] to add the candidates that lie there (a scan
  // that reads on demand); it may add none.
  using Cover = std::function<void(uint32_t first, uint32_t last)>;
  explicit DirectoryChains(uint64_t windowClusters, Cover cover = {});

  // A directory cluster without "." and ".." that may go on a directory
  // (ClassifyDirectoryCluster: Continuation or LastContinuation). Once only.
  void AddCandidate(const DirectoryClusterTrace& trace);
  bool IsCandidate(uint32_t cluster) const { return traces_.count(cluster) != 0; }
  bool IsTaken(uint32_t cluster) const { return IsCandidate(cluster) && !free_.count(cluster); }
  // Takes `cluster` out of the candidates (a cluster a directory owns already).
  void Take(uint32_t cluster);

  // Links directories that compete for the same candidates: `tails[i]` is the
  // tail of directory i, `chains[i]` receives the clusters it takes, in
  // order, at most `limit` of them.
  void Link(std::vector<DirectoryTail> tails, std::vector<std::vector<uint32_t>>& chains, size_t limit);

  // The candidates none took, as chains of their own (each begins with the
  // lowest candidate left), ascending by first cluster; they are taken.
  std::vector<std::vector<uint32_t>> OrphanChains(size_t limit);

  size_t CandidateCount() const { return traces_.size(); }
  const DirectoryClusterTrace& Trace(uint32_t cluster) const { return traces_.at(cluster); }

 private:
  // The candidate directory `tail` takes next, or 0; `anywhere`: also among its claimed data.
  uint32_t Choose(const DirectoryTail& tail, bool anywhere);
  // The same among the candidates of [from, to] (and, `anywhere`, among the claimed data).
  uint32_t ChooseIn(const DirectoryTail& tail, uint64_t from, uint64_t to, bool anywhere);
  void Claim(uint32_t cluster);

  uint64_t window_;
  Cover cover_;
  std::map<uint32_t, DirectoryClusterTrace> traces_;
  std::set<uint32_t> free_;                                // candidates not taken
  std::map<uint8_t, std::set<uint32_t>> freeByHeadName_;   // those that begin with long-name entries, by checksum
};
