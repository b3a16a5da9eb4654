// Condition rating by what the file system still tells about a file's clusters.
#include "scan/condition.h"

#include <algorithm>

#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/bit_vector.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "ntfs/volume_session.h"
#include "fat/fat_table.h"
#include "volume/vcb.h"

namespace {

// True when a bit in [from, to) of the bitmap is set; both ends lie within
// the bit count. Whole 32-bit groups of the bitmap's bytes, read
// little-endian, are tested many at a time.
bool AnyBitSet(const BitVector& bitmap, uint64_t from, uint64_t to) {
  const ByteSpan bytes = bitmap.bytes();
  // The bits up to the first group boundary, and those after the last.
  auto partTest = [&](uint64_t begin, uint64_t end) {
    for (uint64_t i = begin; i < end;) {
      const uint32_t word = le32(bytes, i / 32 * 4) >> (i % 32);
      const uint64_t bitsInWord = std::min<uint64_t>(32 - i % 32, end - i);
      const uint32_t mask = bitsInWord == 32 ? ~0u : ((1u << bitsInWord) - 1);
      if (word & mask) return true;
      i += bitsInWord;
    }
    return false;
  };
  const uint64_t firstWhole = (from + 31) / 32;
  const uint64_t endWhole = to / 32;
  if (firstWhole >= endWhole) return partTest(from, to);
  if (partTest(from, firstWhole * 32)) return true;
  constexpr uint64_t kBlock = 64;  // groups or-ed together before a test
  for (uint64_t w = firstWhole; w < endWhole; w += kBlock) {
    const uint64_t end = std::min(endWhole, w + kBlock);
    const ByteSpan block = bytes.subspan(w * 4, (end - w) * 4);
    uint32_t any = 0;
    for (uint64_t k = 0; k < end - w; ++k) any |= le32(block, k * 4);
    if (any) return true;
  }
  return partTest(endWhole * 32, to);
}

}  // namespace

bool NtfsDataMayExceedVolume(ByteSpan dataAttribute) {
  return (AttrFlags(dataAttribute) & (ntfs::kAttrFlagSparse | ntfs::kAttrFlagCompressionMask)) != 0;
}

Condition RateNtfsRun(const BitVector& VolumeBitmap, int64_t lcn, int64_t length, Condition condition) {
  if (!VolumeBitmap.loaded() || length <= 0) return condition;
  int64_t end = 0;
  if (__builtin_add_overflow(lcn, length, &end)) end = INT64_MAX;
  if (end < 0) return condition;
  // A cluster number below 0 or not below the bit count lies outside the volume.
  if (lcn < 0) return Condition::Hopeless;
  const uint64_t bitCount = VolumeBitmap.bitCount;
  const uint64_t from = static_cast<uint64_t>(lcn);
  const uint64_t to = static_cast<uint64_t>(end);
  // The walk goes cluster by cluster and stops at the first that decides, so an
  // in-use cluster before the bitmap's end makes "Poor", else a cluster past it
  // makes "Hopeless".
  if (AnyBitSet(VolumeBitmap, std::min(from, bitCount), std::min(to, bitCount))) return Condition::Poor;
  if (to > bitCount) return Condition::Hopeless;
  return condition;
}

NtfsRating RateNtfsRecord(VolumeSession& session, ByteSpan record, uint16_t& recordFlags, ByteSpan dataAttribute,
                          uint32_t standardAttributes, uint32_t nameAttributes) {
  return RateNtfsRecord(session, record, recordFlags, AttributePieces(dataAttribute), standardAttributes,
                        nameAttributes);
}

NtfsRating RateNtfsRecord(VolumeSession& session, ByteSpan record, uint16_t& recordFlags, const AttributePieces& data,
                          uint32_t standardAttributes, uint32_t nameAttributes) {
  const ByteSpan dataAttribute = data.first();
  NtfsRating rating;
  if (recordFlags & kFileRecordIsDirectory) {
    rating.condition = Condition::Directory;
    return rating;
  }
  if (dataAttribute.empty()) {
    const bool indexRoot = !FindAttribute(session, record, ntfs::kAttrIndexRoot, u"$I30", 0).empty();
    if (indexRoot ||
        ((nameAttributes & ntfs::kFileAttributeDirectory) && (standardAttributes & ntfs::kFileAttributeDirectory))) {
      recordFlags |= kFileRecordIsDirectory;
      rating.condition = Condition::Directory;
    } else {
      rating.condition = Condition::Hopeless;
    }
    return rating;
  }
  if (!AttrIsNonResident(dataAttribute)) {
    rating.condition = Condition::Excellent;
    return rating;
  }

  rating.condition = Condition::Good;
  if (Find_Attr_DataArea(dataAttribute).empty()) {
    rating.runListMissing = true;
    return rating;
  }
  // Every run of every piece, in order: the first run gives the first cluster.
  bool first = true;
  int64_t mappedEnd = 0;  // the cluster-in-file after the last one a run maps
  for (const ByteSpan piece : data.all()) {
    Run run;
    size_t cursor = kRunListStart;
    while (NextRun(piece, cursor, run, session.Vcb->IsRawVolume)) {
      if (first) {
        // The low 32 bits, as the list keeps them; a sparse start reads as 0.
        rating.firstCluster = static_cast<int32_t>(static_cast<uint32_t>(run.lcn));
        first = false;
      }
      rating.condition = RateNtfsRun(session.VolumeBitmap, run.lcn, run.length, rating.condition);
      run.vcn += static_cast<int64_t>(run.length) + run.compressedTail;
      mappedEnd = std::max(mappedEnd, run.vcn);
    }
  }
  // Runs that end before the allocation does: the pieces that held the rest
  // are gone (an extension record reused by another file), and so is the data
  // they located.
  const int64_t bytesPerCluster = session.Vcb->BytesPerCluster;
  const int64_t allocated = Fits(dataAttribute, ntfs::kAttrAllocatedSize, 8)
                                ? static_cast<int64_t>(le64(dataAttribute, ntfs::kAttrAllocatedSize))
                                : 0;
  if (rating.condition == Condition::Good && bytesPerCluster > 0 && allocated > 0 &&
      mappedEnd < allocated / bytesPerCluster)
    rating.condition = Condition::Poor;
  // Data that is neither sparse nor compressed occupies its whole length on
  // the volume: more than the volume holds cannot be there.
  if (!NtfsDataMayExceedVolume(dataAttribute) &&
      static_cast<uint64_t>(Get_Attr_Datasize(dataAttribute)) > VolumeDataBytes(*session.Vcb))
    rating.condition = Condition::Hopeless;
  return rating;
}

Condition RateFatFile(const VolumeSession& session, uint32_t firstCluster, uint32_t size) {
  const VCB* Vcb = session.Vcb.get();
  const BitVector& VolumeBitmap = session.VolumeBitmap;
  if (firstCluster == 0 && size != 0) return Condition::Hopeless;
  if (size == 0) return Condition::Poor;
  if (Vcb->BytesPerCluster == 0) return Condition::Good;

  const uint64_t clusters = (static_cast<uint64_t>(size) + Vcb->BytesPerCluster - 1) / Vcb->BytesPerCluster;
  // A file larger than the volume's data area cannot lie on it.
  if (Vcb->TotalClusters <= 0 || clusters > static_cast<uint64_t>(Vcb->TotalClusters)) return Condition::Hopeless;

  // The clusters FC, FC + 1, ... are checked in order; the first that decides
  // gives the verdict. Clusters from `outside` on lie beyond the volume (or
  // beyond its bitmap): the first of them makes "Hopeless".
  const bool haveBitmap = VolumeBitmap.loaded();
  uint64_t outside = static_cast<uint64_t>(Vcb->TotalClusters) + 2;
  if (haveBitmap) outside = std::min<uint64_t>(outside, VolumeBitmap.bitCount + 2);
  const uint64_t end = static_cast<uint64_t>(firstCluster) + clusters;
  if (firstCluster < 2) return Condition::Hopeless;
  const uint64_t walkEnd = std::min(end, outside);

  if (session.fatImage.loaded()) {
    uint64_t k = firstCluster;
    // Where the bitmap mirrors the FAT (bit k - 2 set exactly when k's entry is
    // not free), the first set bit is the first cluster that is not free, and
    // a set bit never lets an end-of-chain entry pass: one pass over the
    // bitmap's words replaces the entry-by-entry walk.
    if (haveBitmap && session.VolumeBitmapBitsFromFat > 0) {
      const uint64_t mirrored = std::min<uint64_t>(walkEnd, uint64_t{session.VolumeBitmapBitsFromFat} + 2);
      if (k < mirrored) {
        if (AnyBitSet(VolumeBitmap, k - 2, mirrored - 2)) return Condition::Poor;
        k = mirrored;
      }
    }
    for (; k < walkEnd; ++k) {
      const uint32_t entryClass = ClassifyFatEntry(Vcb, session.fatImage.ReadEntry(static_cast<uint32_t>(k)));
      if (entryClass == FAT_ENTRY_FREE) continue;
      // On FAT the bitmap's bit k - 2 stands for cluster k.
      if (entryClass == FAT_ENTRY_END_OF_CHAIN && haveBitmap && !VolumeBitmap.Test(k - 2)) continue;
      return Condition::Poor;
    }
  }
  return end > outside ? Condition::Hopeless : Condition::Good;
}
