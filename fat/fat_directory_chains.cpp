#include "fat/fat_directory_chains.h"

#include <algorithm>
#include <iterator>
#include <queue>
#include <utility>

namespace {

// Candidates looked at for one directory's next cluster, from where its
// search begins: a run of other directories' clusters costs a bounded look.
constexpr int kLookedAtPerStep = 64;
// Clusters from where a search begins that are read before the rest of its window.
constexpr uint64_t kNearClusters = 64;

// Whether `next` may be taken by the allocation order; `weak`: also when the
// evidence speaks against it, or all its entries are older than the
// directory's first.
bool Fits(const DirectoryTail& tail, const DirectoryClusterTrace& next, bool weak) {
  const LinkEvidence evidence = LinkDirectoryCluster(tail, next);
  if (evidence == LinkEvidence::Refused) return false;
  if (weak) return true;
  return evidence != LinkEvidence::Unlikely &&
         (tail.earliestTime == 0 || next.latestTime == 0 || next.latestTime >= tail.earliestTime);
}

// Where the directory's next cluster is looked for first: after its last
// cluster and after the data its entries claim.
uint64_t SearchStart(const DirectoryTail& tail) {
  return std::max<uint64_t>(uint64_t{tail.last} + 1, tail.claimedEnd);
}

}  // namespace

void DirectoryTail::Add(const DirectoryClusterTrace& trace) {
  last = trace.cluster;
  ended = trace.ends;
  longName = trace.tailLongName;
  checksum = trace.tailChecksum;
  nameStart = trace.tailNameStart;
  claimedEnd = std::max(claimedEnd, trace.claimedEnd);
  if (trace.earliestTime != 0) earliestTime = earliestTime == 0 ? trace.earliestTime : std::min(earliestTime, trace.earliestTime);
}

LinkEvidence LinkDirectoryCluster(const DirectoryTail& tail, const DirectoryClusterTrace& next) {
  if (next.cluster <= tail.last || next.opensDirectory) return LinkEvidence::Refused;
  if (tail.longName) {
    // The name cut at the boundary goes on in the next cluster.
    if (next.headLongName)
      return next.headGoesBack && next.headChecksum == tail.checksum ? LinkEvidence::LongName : LinkEvidence::Refused;
    if (!next.headShort) return LinkEvidence::Order;
    // The name's short entry: a deleted one lost its first letter, which a
    // name of plain letters and digits begins with too.
    uint8_t name[11];
    std::copy(std::begin(next.headShortName), std::end(next.headShortName), name);
    if (!next.headShortLive) {
      const uint16_t unit = tail.nameStart;
      if (!((unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9')))
        return LinkEvidence::Order;
      name[0] = static_cast<uint8_t>(unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit);
    }
    return ShortNameChecksum(name) == tail.checksum ? LinkEvidence::LongName : LinkEvidence::Refused;
  }
  // The rest of a name this directory does not end with (or a deleted name
  // of 13, 26 ... units).
  if (next.headGoesBack) return next.headMayBeWhole ? LinkEvidence::Unlikely : LinkEvidence::Refused;
  return LinkEvidence::Order;
}

DirectoryChains::DirectoryChains(uint64_t windowClusters, Cover cover)
    : window_(std::max<uint64_t>(1, windowClusters)), cover_(std::move(cover)) {}

void DirectoryChains::AddCandidate(const DirectoryClusterTrace& trace) {
  if (trace.cluster < 2 || trace.opensDirectory || traces_.size() >= kMaxDirectoryCandidates) return;
  if (!traces_.emplace(trace.cluster, trace).second) return;
  free_.insert(trace.cluster);
  if (trace.headLongName) freeByHeadName_[trace.headChecksum].insert(trace.cluster);
}

void DirectoryChains::Claim(uint32_t cluster) {
  if (!free_.erase(cluster)) return;
  const DirectoryClusterTrace& trace = traces_.at(cluster);
  if (trace.headLongName) freeByHeadName_[trace.headChecksum].erase(cluster);
}

void DirectoryChains::Take(uint32_t cluster) { Claim(cluster); }

uint32_t DirectoryChains::Choose(const DirectoryTail& tail, bool anywhere) {
  const uint64_t from = SearchStart(tail);
  const uint64_t to = std::min<uint64_t>(from + window_ - 1, UINT32_MAX);
  if (from > UINT32_MAX) return 0;
  // A few clusters from where the search begins are read first: the next
  // cluster is mostly there; the whole window only when it is not.
  const uint64_t near = std::min<uint64_t>(to, from + kNearClusters - 1);
  if (cover_ && !anywhere) cover_(static_cast<uint32_t>(from), static_cast<uint32_t>(near));
  if (const uint32_t found = ChooseIn(tail, from, near, false)) return found;
  if (cover_ && !anywhere && near < to) cover_(static_cast<uint32_t>(near + 1), static_cast<uint32_t>(to));
  return ChooseIn(tail, from, to, anywhere);
}

uint32_t DirectoryChains::ChooseIn(const DirectoryTail& tail, uint64_t from, uint64_t to, bool anywhere) {
  // The strongest evidence: the long name the directory ends with goes on,
  // in the first cluster that begins with the rest of it or with its short
  // entry. From where the search begins; among the claimed data too only
  // when nothing came of it.
  if (tail.longName) {
    const uint64_t start = anywhere ? uint64_t{tail.last} + 1 : from;
    uint32_t best = 0;
    if (auto named = freeByHeadName_.find(tail.checksum); named != freeByHeadName_.end()) {
      int looked = 0;
      for (auto it = named->second.lower_bound(static_cast<uint32_t>(start)); it != named->second.end() && *it <= to; ++it) {
        if (++looked > kLookedAtPerStep) break;
        if (LinkDirectoryCluster(tail, traces_.at(*it)) == LinkEvidence::LongName) {
          best = *it;
          break;
        }
      }
    }
    int looked = 0;
    for (auto it = free_.lower_bound(static_cast<uint32_t>(start)); it != free_.end() && *it <= to; ++it) {
      if (++looked > kLookedAtPerStep || (best != 0 && *it >= best)) break;
      const DirectoryClusterTrace& next = traces_.at(*it);
      if (next.headShort && LinkDirectoryCluster(tail, next) == LinkEvidence::LongName) return *it;
    }
    if (best != 0) return best;
  }
  // The allocation order: the first candidate after the claimed data; first
  // among those nothing speaks against and not older than the directory
  // (entries are written into a directory after it was made, though a copied
  // file keeps its older times).
  for (const bool weak : {false, true}) {
    int looked = 0;
    for (auto it = free_.lower_bound(static_cast<uint32_t>(from)); it != free_.end() && *it <= to; ++it) {
      if (++looked > kLookedAtPerStep) break;
      if (Fits(tail, traces_.at(*it), weak)) return *it;
    }
  }
  if (!anywhere) return 0;
  // Among the claimed data: a file whose clusters were not consecutive, so
  // that its claim reaches past the directory's next cluster.
  int looked = 0;
  for (auto it = free_.upper_bound(tail.last); it != free_.end() && *it < from; ++it) {
    if (++looked > kLookedAtPerStep) break;
    if (Fits(tail, traces_.at(*it), true)) return *it;
  }
  return 0;
}

void DirectoryChains::Link(std::vector<DirectoryTail> tails, std::vector<std::vector<uint32_t>>& chains, size_t limit) {
  chains.assign(tails.size(), {});
  if (limit == 0) return;
  // First every directory from where its claimed data ends, the one that ends
  // first choosing first; then those still open, among their claimed data too.
  for (const bool anywhere : {false, true}) {
    using Key = std::pair<uint64_t, size_t>;
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> queue;
    for (size_t i = 0; i < tails.size(); ++i) {
      if (tails[i].ended || chains[i].size() >= limit) continue;
      queue.push({SearchStart(tails[i]), i});
    }
    while (!queue.empty()) {
      const size_t i = queue.top().second;
      queue.pop();
      DirectoryTail& tail = tails[i];
      const uint32_t next = Choose(tail, anywhere);
      if (next == 0) continue;
      Claim(next);
      chains[i].push_back(next);
      tail.Add(traces_.at(next));
      if (tail.ended || chains[i].size() >= limit) continue;
      queue.push({SearchStart(tail), i});
    }
  }
}

std::vector<std::vector<uint32_t>> DirectoryChains::OrphanChains(size_t limit) {
  cover_ = {};  // only what was read already
  std::vector<std::vector<uint32_t>> orphans;
  while (!free_.empty()) {
    const uint32_t first = *free_.begin();
    Claim(first);
    std::vector<DirectoryTail> tails(1);
    tails[0].Add(traces_.at(first));
    std::vector<std::vector<uint32_t>> chains;
    Link(std::move(tails), chains, limit > 0 ? limit - 1 : 0);
    std::vector<uint32_t> chain{first};
    chain.insert(chain.end(), chains[0].begin(), chains[0].end());
    orphans.push_back(std::move(chain));
  }
  return orphans;
}
