#include "picture/jpeg_join.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "picture/extent_picture_source.h"
#include "picture/jpeg_data_check.h"

namespace {

// The decoder may report a fault a few bytes before the cluster whose
// foreign data caused it (it has read ahead into it).
constexpr uint64_t kReadAhead = 64;
// How far into a cluster a marker that ended the decode shows that the
// cluster itself is foreign.
constexpr uint64_t kMarkerNearStart = 1024;
// How far past a cut a continuation is decoded to be compared with the
// others: its first cluster. The right one decodes through it (in data
// written cluster by cluster in turn, the cluster after it is foreign again);
// most wrong ones break inside it.
constexpr uint64_t kProbeClusters = 1;
// After a picture's last row its end-of-image marker follows within a few
// bytes; a join that decodes every row and goes on is wrong.
constexpr uint64_t kTrailingBytes = 4096;

// Whether a picture that decoded to its end looks like one picture: data of
// another picture decoded in its place gives rows unlike those above them (a
// band of noise, or a jump in brightness where the coefficients' running
// differences went wrong), far beyond how much the picture's own rows change.
bool LooksWhole(const std::vector<float>& changes) {
  if (changes.empty()) return true;
  std::vector<float> sorted(changes);
  std::sort(sorted.begin(), sorted.end());
  const float median = sorted[sorted.size() / 2];
  const float most = sorted.back();
  return most <= 4 * median + 12;
}

class Search {
 public:
  Search(VolumeClusters& clusters, PictureBytes& bytes, const JpegJoinLimits& limits)
      : clusters_(clusters), bytes_(bytes), limits_(limits), bytesPerCluster_(clusters.ClusterBytes()),
        cluster_(clusters.ClusterBytes()) {}

  JpegJoin Run(int64_t firstCluster) {
    const JpegDataCheck check = Decode({}, firstCluster, 0);
    if (check.verdict != JpegDataCheck::Verdict::Damaged) return std::move(result_);
    // First taking a marker near a cluster's start as the cut; failing
    // that, the short pieces first wherever the fault showed (a marker met
    // may belong to another JPEG's data that decoded for a while).
    if (!Extend({}, 0, firstCluster, check) && !Exhausted()) {
      trustMarkers_ = false;
      Extend({}, 0, firstCluster, check);
    }
    bytes_.Start(nullptr);
    return std::move(result_);
  }

 private:
  // One way to go on: the first `kept` clusters of the picture as `extents`,
  // then the clusters from `tail`.
  struct Option {
    VolumeExtents extents;
    uint64_t kept = 0;
    int64_t tail = 0;
    uint64_t reach = 0;  // how far it decoded without a fault
    bool probed = false;  // reach is only where the probe stopped
    size_t rank = 0;      // of its cut, in the order cuts are likeliest
    JpegDataCheck broke;  // not probed: where and how it broke
  };

  bool Exhausted() const { return result_.tries >= limits_.tries || result_.decodedBytes >= limits_.decodeBytes; }

  JpegDataCheck Decode(const VolumeExtents& extents, int64_t tail, uint64_t stopAt) {
    ExtentPictureSource source(clusters_, extents, tail);
    bytes_.Start(&source);
    ++result_.tries;
    JpegDataCheck check;
    try {
      check = CheckJpegData(bytes_, {.stopAt = stopAt, .trailingLimit = kTrailingBytes, .rowChanges = true});
    } catch (...) {
      check.verdict = JpegDataCheck::Verdict::Unchecked;  // a read failed: no judgement
    }
    result_.decodedBytes += bytes_.readPos();
    bytes_.Start(nullptr);
    return check;
  }

  bool Candidate(int64_t cluster) {
    if (clusters_.Claimed(cluster)) return false;
    if (!clusters_.Read(cluster, 1, cluster_.data())) return false;
    return MayBeJpegData(cluster_);
  }

  // The picture decoded whole as `extents` then the clusters from `tail`.
  bool Found(VolumeExtents extents, uint64_t kept, int64_t tail, const JpegDataCheck& check) {
    const uint64_t end = check.end;
    if (!LooksWhole(check.rowChanges)) return false;
    const uint64_t clusters = (end + bytesPerCluster_ - 1) / bytesPerCluster_;
    if (clusters <= kept) return false;  // ends before its last piece: not a join of that piece
    extents.push_back({tail, clusters - kept});
    result_.found = true;
    result_.length = end;
    result_.extents.clear();
    for (const VolumeExtent& e : extents) {
      if (!result_.extents.empty() &&
          result_.extents.back().first + static_cast<int64_t>(result_.extents.back().count) == e.first)
        result_.extents.back().count += e.count;
      else
        result_.extents.push_back(e);
    }
    return true;
  }

  // Where the cut may lie: in the cluster where the decode broke or a
  // cluster or two before it; or right after the first cluster or two of
  // the last piece (pieces of one cluster are what two files written cluster
  // by cluster in turn leave). Data that is no JPEG's meets the decoder as a
  // marker where it begins (`precise`): the cut is where it broke. Another
  // JPEG's data decodes for a while (to past the last row, at worst) before
  // its codes make no sense: the short pieces are likelier.
  std::vector<uint64_t> Cuts(uint64_t prefixClusters, uint64_t brokenCluster, bool precise) const {
    std::vector<uint64_t> near, short_;
    for (uint64_t back = 0; back <= limits_.backClusters && back <= brokenCluster; ++back)
      near.push_back(brokenCluster - back);
    for (uint64_t k = 1; k <= 2; ++k) short_.push_back(prefixClusters + k);
    std::vector<uint64_t> cuts = near;
    cuts.insert(cuts.end(), short_.begin(), short_.end());
    std::sort(cuts.begin(), cuts.end());
    if (precise) cuts.insert(cuts.begin(), brokenCluster);
    std::vector<uint64_t> kept;
    for (const uint64_t cut : cuts)
      if (cut > prefixClusters && cut <= brokenCluster && std::find(kept.begin(), kept.end(), cut) == kept.end())
        kept.push_back(cut);  // at least one cluster of the last piece stays
    return kept;
  }

  // The picture is `prefix` (`prefixClusters` clusters, empty at first),
  // then consecutive clusters from `tail`, and its decode broke as `broke` says.
  bool Extend(const VolumeExtents& prefix, uint64_t prefixClusters, int64_t tail, const JpegDataCheck& broke) {
    if (Exhausted() || prefix.size() + 1 >= limits_.pieces) return false;
    const uint64_t broken = broke.brokenAt;
    const uint64_t brokenCluster = (broken + kReadAhead) / bytesPerCluster_;
    // A marker met in the first bytes of a cluster: that cluster is no JPEG
    // data (random bytes meet one within a few hundred), and the cut lies
    // just before it. One met further on may be a marker of another JPEG
    // whose data decoded for a while.
    // Data that ends (at another picture's clusters, or the volume's end)
    // ends where it does.
    const bool precise = broke.fault == JpegDataCheck::Fault::DataEnded ||
                         (trustMarkers_ && broke.fault == JpegDataCheck::Fault::AtMarker &&
                          (broken + kReadAhead) % bytesPerCluster_ < kMarkerNearStart);
    const std::vector<uint64_t> cuts = Cuts(prefixClusters, brokenCluster, precise);
    std::vector<Option> options;
    for (size_t rank = 0; rank < cuts.size() && !Exhausted(); ++rank) {
      const uint64_t kept = cuts[rank];
      const int64_t last = tail + static_cast<int64_t>(kept - prefixClusters) - 1;
      if (last >= clusters_.EndCluster()) continue;
      VolumeExtents extents = prefix;
      extents.push_back({tail, kept - prefixClusters});
      uint32_t tried = 0;
      const int64_t end = std::min<int64_t>(clusters_.EndCluster(), last + 1 + limits_.gapClusters);
      // The cluster after the last one kept goes on as the picture does now.
      for (int64_t next = last + 2; next < end && tried < limits_.candidates && !Exhausted(); ++next) {
        if (!Candidate(next)) continue;
        ++tried;
        const uint64_t stopAt = (kept + kProbeClusters) * bytesPerCluster_;
        const JpegDataCheck check = Decode(extents, next, stopAt);
        if (check.verdict == JpegDataCheck::Verdict::Whole) {
          if (Found(extents, kept, next, check)) return true;
          continue;
        }
        const bool probed = check.verdict == JpegDataCheck::Verdict::Reached;
        const uint64_t reach = probed ? stopAt : check.verdict == JpegDataCheck::Verdict::Damaged ? check.brokenAt : 0;
        if (probed || reach > broken) options.push_back({extents, kept, next, reach, probed, rank, probed ? JpegDataCheck() : check});
      }
    }
    // Those that decoded through their first cluster first, by the cut's
    // likelihood, then the nearest continuation; then those that decoded
    // further than before, the furthest first.
    std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
      if (a.probed != b.probed) return a.probed;
      if (a.probed) return a.rank != b.rank ? a.rank < b.rank : a.tail < b.tail;
      return a.reach > b.reach;
    });
    if (options.size() > limits_.branches) options.resize(limits_.branches);
    for (const Option& option : options) {
      if (Exhausted()) return false;
      // Where it breaks: a probe that stopped decodes on.
      const JpegDataCheck check = option.probed ? Decode(option.extents, option.tail, 0) : option.broke;
      if (check.verdict == JpegDataCheck::Verdict::Whole) {
        if (Found(option.extents, option.kept, option.tail, check)) return true;
        continue;
      }
      if (check.verdict != JpegDataCheck::Verdict::Damaged) continue;
      if (!option.probed && check.brokenAt <= broken) continue;
      if (Extend(option.extents, option.kept, option.tail, check)) return true;
    }
    return false;
  }

  VolumeClusters& clusters_;
  PictureBytes& bytes_;
  const JpegJoinLimits& limits_;
  const uint32_t bytesPerCluster_;
  std::vector<uint8_t> cluster_;
  bool trustMarkers_ = true;
  JpegJoin result_;
};

}  // namespace

bool MayBeJpegData(ByteSpan cluster) {
  if (cluster.empty()) return false;
  bool varied = false;
  for (size_t i = 0; i < cluster.size(); ++i) {
    const uint8_t b = cluster[i];
    if (b != cluster[0]) varied = true;
    if (b != 0xFF || i + 1 == cluster.size()) continue;
    const uint8_t next = cluster[i + 1];
    if (next != 0x00 && next != 0xFF && next != 0xD9 && (next < 0xD0 || next > 0xD7)) return false;
  }
  return varied;
}

JpegJoin FindJpegJoin(VolumeClusters& clusters, PictureBytes& bytes, int64_t firstCluster, uint64_t brokenAt,
                      const JpegJoinLimits& limits) {
  if (clusters.ClusterBytes() == 0 || firstCluster < clusters.FirstCluster() || firstCluster >= clusters.EndCluster() ||
      brokenAt == 0)
    return {};
  Search search(clusters, bytes, limits);
  return search.Run(firstCluster);
}
