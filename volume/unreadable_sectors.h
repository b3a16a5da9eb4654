// What the reader knows of a volume's unreadable sectors.
//
// A sector that failed when read alone is unreadable; a sector passed over
// inside a run of unreadable sectors (the skip-ahead of a dead region) was
// never tried and is skipped. Neither is read again while the volume is open:
// a later request that covers it is told at once. The dead run under way
// (where it began, its last unreadable sector, where the next probe goes)
// lasts from one request to the next, so a walk in batches over a dead region
// keeps growing its steps instead of starting over with each batch.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct SectorRun {
  int64_t first = 0;
  int64_t count = 0;
  bool skipped = false;  // never tried: it lies inside a run of unreadable sectors
  bool operator==(const SectorRun&) const = default;
};

class UnreadableSectors {
 public:
  bool empty() const { return runs_.empty(); }
  bool Contains(int64_t sector) const;
  // The known sectors of [first, end), clipped to it, in ascending order.
  std::vector<SectorRun> In(int64_t first, int64_t end) const;
  // Adds `count` sectors from `first` (none of them known yet).
  void Add(int64_t first, int64_t count, bool skipped);
  // Adds the sectors `other` knows that are not known here, each of the kind
  // `other` gives it; its dead run under way is not taken.
  void AddUnknown(const UnreadableSectors& other);
  // Known sectors in all: failed alone, and skipped.
  int64_t UnreadableCount() const { return unreadable_; }
  int64_t SkippedCount() const { return skipped_; }
  // The first sector known, -1 when none is.
  int64_t FirstSector() const { return runs_.empty() ? -1 : runs_.begin()->first; }

  // The dead run under way; start < 0 when there is none.
  struct DeadRun {
    int64_t start = -1;      // its first unreadable sector
    int64_t lastBad = -1;    // its last sector found unreadable
    int64_t nextProbe = -1;  // the next sector read alone; those before it are skipped
  };
  DeadRun deadRun;
  // Whether sector `sector` is passed over by the dead run: it lies after the
  // run's last unreadable sector and before the next probe, and the sector
  // before it is known unreadable (the run reaches it).
  bool SkippedByDeadRun(int64_t sector) const {
    return deadRun.start >= 0 && sector > deadRun.lastBad && sector < deadRun.nextProbe && Contains(sector - 1);
  }

 private:
  struct Stretch {
    int64_t end;
    bool skipped;
  };
  std::map<int64_t, Stretch> runs_;  // first sector -> stretch; apart from each other or of another kind
  int64_t unreadable_ = 0;
  int64_t skipped_ = 0;
};
