// Reading a byte range of an attribute's data: raw (the on-disk clusters in
// order) or as the file's data (compressed units decompressed, sparse
// stretches as zeros).
#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "ntfs/volume_session.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"

using namespace ntfs;

namespace {

// Where a read began on the disk: the first volume cluster it read.
struct StartNote {
  int64_t lcn = 0;
  bool noted = false;
  void Note(int64_t at) {
    if (!noted) lcn = at;
    noted = true;
  }
};

// Most clusters one read request asks for.
constexpr int64_t kMaxClustersPerRead = 1 << 16;

// Reads `count` clusters from volume cluster `lcn` into `dst` (zero-filled
// beforehand). Clusters outside the volume are not read and stay zero. Each
// read's outcome goes to `done`, which says whether to go on.
template <typename OutcomeFn>
void ReadClustersWithinVolume(const VCB& vcb, int64_t lcn, int64_t count, uint8_t* dst, OutcomeFn done) {
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  int64_t first = std::max<int64_t>(lcn, 0);
  int64_t end = lcn > std::numeric_limits<int64_t>::max() - count ? std::numeric_limits<int64_t>::max() : lcn + count;
  if (vcb.TotalClusters > 0) end = std::min(end, vcb.TotalClusters);
  while (first < end) {
    const int64_t n = std::min(end - first, kMaxClustersPerRead);
    if (!done(ReadClusters(vcb, first, dst + (first - lcn) * bytesPerCluster, static_cast<uint32_t>(n)))) return;
    first += n;
  }
}

// Where the unreadable bytes of one Find_Attr_Data call are noted: as
// positions in its buffer (null: nowhere).
struct Losses {
  const uint8_t* base = nullptr;
  std::vector<ByteRange>* ranges = nullptr;
  bool any = false;  // some bytes of the reads since the last Clear were unreadable
  void Note(const uint8_t* at, const ReadOutcome& outcome) {
    for (const ReadFailure& f : outcome.failures) {
      if (!f.Unreadable()) continue;
      any = true;
      if (ranges) ranges->push_back({static_cast<uint64_t>(at - base) + f.at, f.length});
    }
  }
};

// The attribute reader's reads report every outcome; unreadable bytes are
// noted in `losses` (their bytes stay zeros).
void ReadClustersWithinVolume(const VCB& vcb, int64_t lcn, int64_t count, uint8_t* dst, Losses& losses) {
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  ReadClustersWithinVolume(vcb, lcn, count, dst, [&](const ReadOutcome& outcome) {
    Report(outcome, ReadSite::AttributeClusters(vcb));
    if (outcome.HasUnreadable())
      losses.Note(dst + (std::max<int64_t>(outcome.firstCluster, 0) - lcn) * bytesPerCluster, outcome);
    return true;
  });
}

// Raw reading: the run list's on-disk clusters one after another, ignoring
// sparse stretches. Calls piece(P, lcn, k) for each stretch of clusters-in-file
// F to E that lies on the disk (k clusters from P at volume cluster lcn), in
// order; clusters no run maps are passed over. `next(cursor, run)` decodes the
// next run, false at the end of the list.
template <typename NextFn, typename PieceFn>
void WalkRawRange(ByteSpan attribute, int64_t F, int64_t E, NextFn next, PieceFn piece) {
  size_t cursor = kRunListStart;
  Run run;
  bool have = next(cursor, run);
  int64_t vcn = run.vcn;
  int64_t P = F;
  while (have && P <= E) {
    if (run.length <= 0) {  // passed over in raw mode
      have = next(cursor, run);
      continue;
    }
    if (P < vcn) {  // before this run: not mapped, stays zero
      P = std::min(vcn, E + 1);
      continue;
    }
    // A damaged list may start at any cluster-in-file and name any cluster:
    // a run too far below P ends before it, a run past the largest
    // cluster-in-file ends the walk, and a cluster past the largest one is on
    // no volume (it stays zero).
    int64_t v;
    if (__builtin_sub_overflow(P, vcn, &v) || v >= run.length) {
      if (__builtin_add_overflow(vcn, run.length, &vcn)) return;
      have = next(cursor, run);
      continue;
    }
    const int64_t k = std::min<int64_t>(run.length - v, E - P + 1);
    int64_t lcn;
    if (!__builtin_add_overflow(run.lcn, v, &lcn)) piece(P, lcn, k);
    P += k;
  }
}

// Raw reading of clusters-in-file F to E into `out`, with the run list's
// internal checks.
void ReadRawRange(const VCB& vcb, ByteSpan attribute, int64_t F, int64_t E, uint8_t* out, StartNote& start,
                  Losses& losses) {
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  const bool raw = vcb.IsRawVolume;
  WalkRawRange(
      attribute, F, E, [&](size_t& cursor, Run& run) { return NextRun(attribute, cursor, run, raw); },
      [&](int64_t P, int64_t lcn, int64_t k) {
        start.Note(lcn);
        ReadClustersWithinVolume(vcb, lcn, k, out + (P - F) * bytesPerCluster, losses);
      });
}

using Extent = ClusterExtent;

// The file's clusters as extents in cluster-in-file order, over every piece
// of the attribute (each piece's runs start at its own first cluster-in-file).
// A run's folded tail becomes a sparse extent after it. A piece that would go
// back over clusters already mapped ends the extents.
std::vector<Extent> FileExtents(std::span<const ByteSpan> pieces, bool raw) {
  std::vector<Extent> extents;
  constexpr int64_t kMaxVcn = int64_t{1} << 48;
  int64_t mappedEnd = 0;
  for (const ByteSpan attribute : pieces) {
    size_t cursor = kRunListStart;
    Run run;
    bool first = true;
    int64_t vcn = 0;
    while (NextRun(attribute, cursor, run, raw)) {
      if (first) {
        vcn = run.vcn;
        if (vcn < mappedEnd) return extents;
      }
      first = false;
      if (run.length < 0 || run.compressedTail < 0 || vcn < 0 || vcn > kMaxVcn) break;
      if (run.length > 0) {
        extents.push_back({vcn, run.lcn, run.length});
        vcn += run.length;
      }
      if (run.compressedTail > 0) {
        extents.push_back({vcn, -1, run.compressedTail});
        vcn += run.compressedTail;
      }
    }
    mappedEnd = std::max(mappedEnd, vcn);
  }
  return extents;
}

// Calls fn(vcn, lcn or -1, count) for each stretch of [from, to] (clusters-in-file):
// unmapped stretches come as sparse.
template <typename Fn>
void ForEachStretch(const std::vector<Extent>& extents, int64_t from, int64_t to, Fn fn) {
  auto it = std::upper_bound(extents.begin(), extents.end(), from,
                             [](int64_t v, const Extent& e) { return v < e.vcn; });
  if (it != extents.begin()) --it;
  int64_t P = from;
  while (P <= to) {
    while (it != extents.end() && it->vcn + it->count <= P) ++it;
    if (it == extents.end() || it->vcn > P) {
      const int64_t gapEnd = it == extents.end() ? to + 1 : std::min(it->vcn, to + 1);
      fn(P, int64_t{-1}, gapEnd - P);
      P = gapEnd;
      continue;
    }
    const int64_t k = std::min(it->vcn + it->count - P, to - P + 1);
    fn(P, it->lcn < 0 ? int64_t{-1} : it->lcn + (P - it->vcn), k);
    P += k;
  }
}

[[noreturn]] void DecompressFailed(Lznt1Status status) {
  if (status != Lznt1Status::BadCompressionBuffer) AppMessageBox(IDS_DECOMPRESS_FAILED, MB_OK | MB_SETFOREGROUND);
  throw std::runtime_error("Decompress of file didn't work.  File probably damaged");
}

// The file's data of clusters-in-file F to E into `out`.
void ReadDataRange(VolumeSession& session, std::span<const ByteSpan> pieces, int64_t F, int64_t E, uint8_t* out,
                   StartNote& start, Losses& losses) {
  const VCB& vcb = *session.Vcb;
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  const ByteSpan attribute = pieces.front();
  const std::vector<Extent> extents = FileExtents(pieces, vcb.IsRawVolume);
  DecompressedUnit& lastUnit = session.lastUnit;
  auto readPlain = [&](int64_t from, int64_t to) {
    ForEachStretch(extents, from, to, [&](int64_t vcn, int64_t lcn, int64_t count) {
      if (lcn < 0) return;  // sparse: zeros
      start.Note(lcn);
      ReadClustersWithinVolume(vcb, lcn, count, out + (vcn - F) * bytesPerCluster, losses);
    });
  };

  const bool compressed = (AttrFlags(attribute) & kAttrFlagCompressionMask) != 0;
  if (!compressed) {
    readPlain(F, E);
    return;
  }

  unsigned shift = Fits(attribute, kAttrCompressionUnit, 1) ? attribute[kAttrCompressionUnit] : 0;
  if (shift == 0 || shift > 8) shift = kDefaultCompressionUnitShift;
  const int64_t unit = int64_t{1} << shift;
  for (int64_t unitStart = F / unit * unit; unitStart <= E; unitStart += unit) {
    const int64_t unitLast = unitStart + unit - 1;
    const int64_t from = std::max(F, unitStart);
    const int64_t to = std::min(E, unitLast);
    int64_t onDisk = 0;
    ForEachStretch(extents, unitStart, unitLast, [&](int64_t, int64_t lcn, int64_t count) {
      if (lcn >= 0) onDisk += count;
    });
    if (onDisk == unit) {  // stored uncompressed
      readPlain(from, to);
      continue;
    }
    if (onDisk == 0) continue;  // sparse unit: zeros

    // A compressed unit: its clusters on disk hold the LZNT1 stream of the
    // whole unit. Decompress it all (or take it from the last unit
    // decompressed) and keep the part the range wants.
    std::vector<Extent> where;
    ForEachStretch(extents, unitStart, unitLast, [&](int64_t vcn, int64_t lcn, int64_t count) {
      if (lcn >= 0) where.push_back({vcn - unitStart, lcn, count});
    });
    start.Note(where.front().lcn);
    const size_t plainBytes = static_cast<size_t>(unit * bytesPerCluster);
    if (!(lastUnit.plain && lastUnit.bytesPerCluster == bytesPerCluster && lastUnit.plainBytes == plainBytes &&
          lastUnit.where == where)) {
      PageBuffer packed(static_cast<size_t>(onDisk * bytesPerCluster));
      int64_t at = 0;
      Losses packedLosses;  // anywhere in the unit's stream
      for (const Extent& e : where) {
        ReadClustersWithinVolume(vcb, e.lcn, e.count, packed.get() + at * bytesPerCluster, packedLosses);
        at += e.count;
      }
      lastUnit = DecompressedUnit();
      if (packedLosses.any) {
        // A stream with unreadable bytes cannot be decompressed: the unit's
        // part of the range stays zeros and is lost whole.
        if (losses.ranges)
          losses.ranges->push_back({static_cast<uint64_t>((from - F) * bytesPerCluster),
                                    static_cast<uint64_t>((to - from + 1) * bytesPerCluster)});
        continue;
      }
      PageBuffer plain(plainBytes);
      Lznt1Result result = DecompressLznt1(plain.mutableSpan(), packed.span());
      if (result.status != Lznt1Status::Ok) DecompressFailed(result.status);
      lastUnit = {bytesPerCluster, plainBytes, std::move(where), std::move(plain)};
    }
    const PageBuffer& plain = lastUnit.plain;
    std::memcpy(out + (from - F) * bytesPerCluster, plain.get() + (from - unitStart) * bytesPerCluster,
                static_cast<size_t>((to - from + 1) * bytesPerCluster));
  }
}

}  // namespace

bool ReadRawClusters(const VCB& vcb, ByteSpan attribute, int64_t F, int64_t E, uint8_t* out,
                     std::vector<ClusterExtent>& pieces) {
  pieces.clear();
  if (attribute.empty() || !AttrIsNonResident(attribute) || E < F || F < 0) return false;
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  int64_t bytes = 0;
  if (bytesPerCluster <= 0 || __builtin_mul_overflow(E - F + 1, bytesPerCluster, &bytes)) return false;
  bool damaged = false;
  WalkRawRange(
      attribute, F, E,
      [&](size_t& cursor, Run& run) {
        const RunStep step = DecodeRun(attribute, cursor, run, vcb.IsRawVolume);
        if (step.status == RunStatus::Damaged || step.damage != 0) damaged = true;
        return step.status == RunStatus::Ok && !damaged;
      },
      [&](int64_t P, int64_t lcn, int64_t k) { pieces.push_back({P, lcn, k}); });
  if (damaged) return false;

  // What no read fills is zero, as in the attribute reader's fresh buffer.
  std::memset(out, 0, static_cast<size_t>(bytes));
  bool readAll = true;
  for (const ClusterExtent& piece : pieces) {
    ReadClustersWithinVolume(vcb, piece.lcn, piece.count, out + (piece.vcn - F) * bytesPerCluster,
                             [&](const ReadOutcome& outcome) { return readAll = outcome.ok(); });
    if (!readAll) return false;
  }
  return true;
}

PageBuffer Find_Attr_Data(VolumeSession& session, ByteSpan attribute, int64_t offset, uint32_t length, bool raw,
                          int64_t* startLcn, std::vector<ByteRange>* unreadable) {
  return Find_Attr_Data(session, std::span<const ByteSpan>(&attribute, 1), offset, length, raw, startLcn, unreadable);
}

PageBuffer Find_Attr_Data(VolumeSession& session, std::span<const ByteSpan> pieces, int64_t offset, uint32_t length,
                          bool raw, int64_t* startLcn, std::vector<ByteRange>* unreadable) {
  if (startLcn) *startLcn = 0;
  if (unreadable) unreadable->clear();
  if (pieces.empty() || pieces.front().empty()) return {};
  const ByteSpan attribute = pieces.front();
  if (offset < 0) throw std::invalid_argument("Find_Attr_Data: negative offset");

  if (!AttrIsNonResident(attribute)) {
    ByteSpan value = ResidentValue(attribute);
    PageBuffer buffer(length);
    if (buffer && static_cast<uint64_t>(offset) < value.size())
      std::memcpy(buffer.get(), value.data() + offset, std::min<uint64_t>(length, value.size() - offset));
    return buffer;
  }

  const VCB& vcb = *session.Vcb;
  if (vcb.hVolume == 0 || vcb.hVolume == INVALID_HANDLE_VALUE)
    throw std::runtime_error("Can Find_Attr_Data due to no hFile open on volume");
  if (vcb.BytesPerCluster == 0) throw DamagedStructure("cluster size unknown");
  if (offset > std::numeric_limits<int64_t>::max() - length) throw std::invalid_argument("Find_Attr_Data: range too far");

  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  const int64_t F = offset / bytesPerCluster;
  const int64_t E = length == 0 ? F - 1 : (offset + length - 1) / bytesPerCluster;
  const size_t clusterBytes = static_cast<size_t>((E - F + 1) * bytesPerCluster);
  PageBuffer buffer(std::max<size_t>(length, clusterBytes));
  StartNote start;
  std::vector<ByteRange> lost;  // positions in `buffer`
  Losses losses{buffer.get(), &lost};
  if (E >= F) {
    if (raw) {
      for (const ByteSpan piece : pieces) ReadRawRange(vcb, piece, F, E, buffer.get(), start, losses);
    } else {
      ReadDataRange(session, pieces, F, E, buffer.get(), start, losses);
    }
  }
  if (startLcn) *startLcn = start.lcn;

  const int64_t within = offset % bytesPerCluster;
  if (unreadable) {
    // As positions in the bytes handed back.
    for (const ByteRange& r : lost) {
      const uint64_t from = std::max<uint64_t>(r.first, static_cast<uint64_t>(within));
      const uint64_t to = std::min<uint64_t>(r.first + r.length, static_cast<uint64_t>(within) + length);
      if (from < to) unreadable->push_back({from - static_cast<uint64_t>(within), to - from});
    }
  }
  if (within == 0) return buffer;
  if (length == 0) throw OutOfMemory("Can't allocate memory to read attr data");
  PageBuffer part(length);
  std::memcpy(part.get(), buffer.get() + within, length);
  return part;
}
