#include "volume/sector_retry.h"

#include <algorithm>

namespace {

struct Piece {
  int64_t first;
  int64_t end;
  bool failed;        // known to fail as a whole (not read again whole)
  bool siblingFails;  // the right half of a failed piece: it fails when its left half reads
};

// The step to the next probe: as long as the run so far, up to a bound, so
// that the readable sectors passed over after the run's end stay few.
int64_t NextStep(int64_t runLength) { return std::min(runLength, kMaxSkipSectors); }

class Retry {
 public:
  Retry(const SectorReader& read, UnreadableSectors& known) : read_(read), known_(known) {}

  RetryResult Run(int64_t first, int64_t end, bool failedWhole) {
    pending_.push_back({first, end, failedWhole, false});
    while (!pending_.empty() && result_.endedAt < 0) {
      Piece piece = pending_.back();
      pending_.pop_back();
      Take(piece);
    }
    MergeKnown();
    return std::move(result_);
  }

 private:
  // Pieces still to read, the lowest at the back.
  void Push(int64_t first, int64_t end, bool failed = false, bool siblingFails = false) {
    if (first < end) pending_.push_back({first, end, failed, siblingFails});
  }

  void Lose(int64_t first, int64_t count, bool skipped, bool known) {
    if (count <= 0) return;
    if (!known) known_.Add(first, count, skipped);
    if (!result_.lost.empty()) {
      SectorRun& last = result_.lost.back();
      if (last.first + last.count == first && last.skipped == skipped) {
        last.count += count;
        return;
      }
    }
    result_.lost.push_back({first, count, skipped});
  }

  bool Read(int64_t first, int64_t count) {
    const SectorReadResult r = read_(first, count);
    if (r == SectorReadResult::Ended) result_.endedAt = first;
    return r == SectorReadResult::Read;
  }

  void Take(const Piece& piece) {
    // Sectors already known are not read again.
    const std::vector<SectorRun> knownRuns = known_.In(piece.first, piece.end);
    if (!knownRuns.empty()) {
      int64_t at = piece.end;
      for (auto run = knownRuns.rbegin(); run != knownRuns.rend(); ++run) {  // pushed highest first
        Push(run->first + run->count, at);
        at = run->first;
      }
      Push(piece.first, at);
      // The known stretches are lost as they are, put in order at the end.
      for (const SectorRun& run : knownRuns) knownLost_.push_back(run);
      return;
    }
    if (known_.SkippedByDeadRun(piece.first)) {
      PassOverDeadRun(piece);
      return;
    }
    const int64_t count = piece.end - piece.first;
    if (count == 1) {
      if (Read(piece.first, 1)) return;
      if (result_.endedAt >= 0) return;
      const bool afterUnreadable = known_.Contains(piece.first - 1);
      Lose(piece.first, 1, false, false);
      if (afterUnreadable) StartDeadRun(piece.first);
      return;
    }
    if (!piece.failed) {
      if (Read(piece.first, count)) {
        // The right half of a failed piece fails when its left half read.
        if (!pending_.empty() && pending_.back().siblingFails && pending_.back().first == piece.end)
          pending_.back().failed = true;
        return;
      }
      if (result_.endedAt >= 0) return;
    }
    const int64_t mid = piece.first + count / 2;
    Push(mid, piece.end, false, true);
    Push(piece.first, mid);
  }

  // A second unreadable sector in a row at `sector`: the run so far reaches
  // back to the first of them.
  void StartDeadRun(int64_t sector) {
    int64_t start = sector - 1;
    while (known_.Contains(start - 1) && sector - start < (int64_t{1} << 40)) --start;
    known_.deadRun = {start, sector, sector + NextStep(sector - start + 1)};
  }

  // The piece begins inside the dead run's step: skip to the probe, read it
  // alone, and grow the step again, or, when it reads, trim the run back.
  void PassOverDeadRun(Piece piece) {
    // The pieces that follow without a gap are passed over as one.
    while (!pending_.empty() && pending_.back().first == piece.end) {
      piece.end = pending_.back().end;
      pending_.pop_back();
    }
    UnreadableSectors::DeadRun& run = known_.deadRun;
    const int64_t probe = run.nextProbe;
    if (probe >= piece.end) {
      Lose(piece.first, piece.end - piece.first, true, false);
      return;
    }
    if (!Read(probe, 1)) {
      if (result_.endedAt >= 0) {
        Lose(piece.first, probe - piece.first, true, false);
        return;
      }
      Lose(piece.first, probe - piece.first, true, false);
      Lose(probe, 1, false, false);
      run.lastBad = probe;
      run.nextProbe = probe + NextStep(probe - run.start + 1);
      Push(probe + 1, piece.end);
      return;
    }
    // The probe read: the run ended between its last unreadable sector and
    // the probe. Read back from the probe in growing pieces to the first
    // sector that fails alone; only the sectors before that one are lost.
    int64_t readFrom = probe;  // [readFrom, probe] are read
    int64_t step = 1;
    bool foundEdge = false;
    while (readFrom > piece.first) {
      const int64_t lo = std::max(piece.first, readFrom - step);
      if (Read(lo, readFrom - lo)) {
        readFrom = lo;
        step *= 2;
        continue;
      }
      if (result_.endedAt >= 0) return;
      if (readFrom - lo == 1) {
        foundEdge = true;
        break;
      }
      step = std::max<int64_t>(1, (readFrom - lo) / 2);
    }
    if (foundEdge) {
      Lose(piece.first, readFrom - 1 - piece.first, true, false);
      Lose(readFrom - 1, 1, false, false);
    }
    run = UnreadableSectors::DeadRun{};
    Push(probe + 1, piece.end);
  }

  // The known stretches met on the way, merged into the result in order.
  void MergeKnown() {
    if (knownLost_.empty()) return;
    std::vector<SectorRun> all = std::move(result_.lost);
    all.insert(all.end(), knownLost_.begin(), knownLost_.end());
    std::sort(all.begin(), all.end(), [](const SectorRun& a, const SectorRun& b) { return a.first < b.first; });
    result_.lost.clear();
    for (const SectorRun& r : all) {
      if (result_.endedAt >= 0 && r.first >= result_.endedAt) break;
      if (!result_.lost.empty()) {
        SectorRun& last = result_.lost.back();
        if (last.first + last.count == r.first && last.skipped == r.skipped) {
          last.count += r.count;
          continue;
        }
      }
      result_.lost.push_back(r);
    }
  }

 private:
  const SectorReader& read_;
  UnreadableSectors& known_;
  std::vector<Piece> pending_;
  std::vector<SectorRun> knownLost_;
  RetryResult result_;
};

}  // namespace

RetryResult ReadAroundFailures(const SectorReader& read, int64_t first, int64_t end, UnreadableSectors& known,
                               bool failedWhole) {
  return Retry(read, known).Run(first, end, failedWhole);
}
