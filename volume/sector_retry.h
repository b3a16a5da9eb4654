// Reading what can be read of a stretch of sectors after a read of it failed.
//
// The stretch is read again in halves, and halves of those, down to single
// sectors: only a sector that fails alone is unreadable, and no sector is
// read alone twice. Two unreadable sectors in a row start a dead run, which
// is passed over in growing steps (a single sector read after 2, 4, 8 ...
// sectors, each step as long as the run so far, at most kMaxSkipSectors): a
// dead region of 100,000 sectors costs some 60 failing reads, not 100,000.
// When a probe reads again,
// the sectors between it and the run's last unreadable one are read back from
// the probe, in growing pieces, until one fails: the run ends there, and only
// the sectors between are lost as skipped.
//
// The algorithm knows nothing of the device: it is given a function that
// reads whole sectors into their place, so it sits above whatever reads the
// bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "volume/unreadable_sectors.h"

// The longest step over a dead run: 1 MiB of 512-byte sectors.
constexpr int64_t kMaxSkipSectors = 2048;

enum class SectorReadResult { Read, Failed, Ended };  // Ended: the device ends before these sectors

// Reads `count` sectors from `first` into their place in the caller's buffer.
using SectorReader = std::function<SectorReadResult(int64_t first, int64_t count)>;

struct RetryResult {
  std::vector<SectorRun> lost;  // unreadable and skipped sectors of the stretch, ascending
  int64_t endedAt = -1;         // the first sector past the device's end, -1 when none was reached
};

// Reads sectors [first, end) with `read`, passing over those `known` holds
// and adding those it finds unreadable or skips. `failedWhole`: the caller's
// read of the whole stretch has just failed (it is not tried again whole).
RetryResult ReadAroundFailures(const SectorReader& read, int64_t first, int64_t end, UnreadableSectors& known,
                               bool failedWhole);
