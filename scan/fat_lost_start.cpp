/*
 * Recovers a full cluster number from its low word by trying the bands from the lowest up. Advance
 * stops at a free candidate whose content matters and sets pending_; the caller reads it, and Take
 * settles the answer or calls Advance again. first_ holds the best answer so far, so Result has a
 * value even when no content matches.
 */
#include "scan/fat_lost_start.h"

#include <algorithm>

#include "base/utf8_chars.h"
#include "ntfs/volume_session.h"
#include "volume/read_plan.h"
#include "volume/read_report.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kBand = 65536;

}  // namespace

LostStartSearch::LostStartSearch(const VolumeSession& session, Mode mode, uint16_t low)
    : session_(&session), mode_(mode), low_(low), first_(low) {
  // Rounds up so that a partly filled last band counts: 200000 clusters give 4 bands.
  bands_ = (static_cast<uint64_t>(session.Vcb->TotalClusters) + kBand - 1) / kBand;
}

LostStartSearch LostStartSearch::ForFile(const VolumeSession& session, uint16_t low, uint16_t directoryHigh,
                                         const std::string& name) {
  LostStartSearch search(session, Mode::File, low);
  search.expected_ = ContentKindFromExtension(name);
  search.isDoc_ = Utf8Length(name) >= 3 && EqualsIgnoringAsciiCase(Utf8Tail(name, 3), "doc");
  // With high word 3 and low word 500 this is 3 * 65536 + 500 = 197108. If free, it becomes the
  // fallback, and found_ keeps Advance from replacing it with the first free candidate of a lower
  // band.
  const uint64_t near = static_cast<uint64_t>(directoryHigh) * kBand + low;
  if (near < static_cast<uint64_t>(session.Vcb->TotalClusters) && search.IsFree(near)) {
    search.first_ = static_cast<uint32_t>(near);
    search.found_ = true;
  }
  search.Advance();
  return search;
}

LostStartSearch LostStartSearch::ForDirectory(const VolumeSession& session, uint16_t low) {
  LostStartSearch search(session, Mode::Directory, low);
  search.Advance();
  return search;
}

// The volume bitmap's bit i stands for cluster i + 2.
bool LostStartSearch::InBitmap(uint64_t cluster) const {
  return cluster >= 2 && cluster - 2 < session_->VolumeBitmap.bitCount;
}

bool LostStartSearch::IsFree(uint64_t cluster) const {
  return InBitmap(cluster) && !session_->VolumeBitmap.Test(cluster - 2);
}

void LostStartSearch::Advance() {
  pending_ = -1;
  for (; band_ < bands_; ++band_) {
    const uint64_t candidate = low_ + band_ * kBand;
    // Past the bitmap, and so are the higher bands. A low word of 0 or 1 is no cluster in band 0
    // but can be one further up, so that case only moves on.
    if (candidate >= 2 && !InBitmap(candidate)) break;
    if (!IsFree(candidate)) continue;
    if (mode_ == Mode::File) {
      if (!found_) {
        first_ = static_cast<uint32_t>(candidate);
        found_ = true;
      }
      // Without a kind of content to look for, the first free candidate is it.
      if (expected_ == ContentOther) break;
    }
    pending_ = static_cast<int64_t>(candidate);
    return;
  }
  band_ = bands_;
}

void LostStartSearch::Take(ContentKind kind) {
  if (pending_ < 0) return;
  const uint32_t candidate = static_cast<uint32_t>(pending_);
  if (mode_ == Mode::Directory) {
    if (kind == ContentFatDirectory) {
      first_ = candidate;
      pending_ = -1;
      band_ = bands_;
      return;
    }
  } else {
    if (kind == expected_ || (kind == ContentOther && expected_ == ContentText)) {
      first_ = candidate;
      pending_ = -1;
      band_ = bands_;
      return;
    }
    // A text candidate replaces the fallback for such a name, but the search goes on, and an OLE
    // document found later still wins.
    if (expected_ == ContentOleDocument && kind == ContentText && isDoc_) first_ = candidate;
  }
  // Without this step Advance would ask for the same candidate again.
  ++band_;
  Advance();
}

void LostStartSearch::Fail(std::exception_ptr error) {
  error_ = std::move(error);
  pending_ = -1;
  band_ = bands_;
}

uint32_t LostStartSearch::Result() const {
  if (error_) std::rethrow_exception(error_);
  return first_;
}

ContentKind CandidateContent(VCB& vcb, const ReadOutcome& outcome, ByteSpan bytes) {
  if (outcome.HasUnreadable()) {
    // A candidate that cannot be read holds nothing to recognise.
    ReportKeepingWhatCameIn(outcome, vcb);
    return ContentOther;
  }
  Report(outcome, ReadSite::Cluster(vcb));
  return ClassifyContent(bytes);
}

size_t RunLostStartSearches(VCB& vcb, ReadPlan& plan, std::vector<LostStartSearch>& searches) {
  const size_t before = plan.Requests();
  std::vector<size_t> waiting;  // the searches whose candidate the plan reads, in order
  for (;;) {
    plan.Clear();
    waiting.clear();
    for (size_t i = 0; i < searches.size(); ++i) {
      if (searches[i].Pending() < 0) continue;
      // The plan's k-th outcome is matched to waiting[k], so both are filled in the same order.
      plan.AddClusters(searches[i].Pending());
      waiting.push_back(i);
    }
    // Reached after at most bands_ rounds of reading, since Take and Fail each move a pending
    // search past its band.
    if (waiting.empty()) break;
    plan.Run();
    // In the order of the entries, as each would have been reported alone.
    for (size_t k = 0; k < waiting.size(); ++k) {
      LostStartSearch& search = searches[waiting[k]];
      // Guards one search at a time; what plan.Run throws goes to the caller instead.
      try {
        search.Take(CandidateContent(vcb, plan.Outcome(k), plan.Bytes(k)));
      } catch (...) {
        search.Fail(std::current_exception());
      }
    }
  }
  plan.Clear();
  return plan.Requests() - before;
}
