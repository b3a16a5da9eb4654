// What a read of the volume gave: how much came in, and for each stretch that
// did not, where it lies and why.
//
// The readers (volume/raw_io.h) never show anything; they return this. The
// caller decides whether the user hears of it (volume/read_report.h) and what
// to make of the bytes that are missing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <vector>

// Why a stretch of a request was not read.
enum class ReadFault : uint8_t {
  SystemError,  // the system refused the read (error holds the errno value; EIO for an unreadable sector)
  ShortRead,    // the device ended before the request did
  OffVolume,    // the request's position is no place on the volume (negative, or past 64 bits)
  Skipped,      // not tried: it lies inside a run of unreadable sectors (error EIO)
};

// The errors by which a device says that a sector cannot be read.
inline bool IsMediaError(int error) { return error == EIO || error == ENODATA || error == EBADMSG; }

// One stretch of a request that was not read. Positions are bytes from the
// start of the request; the stretch begins on a sector boundary of the volume
// where the request does.
struct ReadFailure {
  uint64_t at = 0;
  uint64_t length = 0;
  ReadFault fault = ReadFault::SystemError;
  int error = 0;  // errno-style; EINVAL for OffVolume, 0 for ShortRead, EIO for Skipped
  // The sectors of the stretch cannot be read from the device (failed alone, or skipped in a dead run).
  bool Unreadable() const {
    return fault == ReadFault::Skipped || (fault == ReadFault::SystemError && IsMediaError(error));
  }
};

struct [[nodiscard]] ReadOutcome {
  int64_t offset = 0;          // where the request began on the volume, in bytes
  uint64_t wanted = 0;         // bytes asked for
  uint32_t bytesPerSector = 0; // the volume's sector size when read (for the sector numbers)
  int64_t firstCluster = -1;   // the request's first cluster when it was read in clusters, else -1
  // The stretches not read, in ascending order, apart from each other (or
  // of another fault). Empty when every byte came in.
  std::vector<ReadFailure> failures;

  bool ok() const { return failures.empty(); }
  // The bytes read from the start of the request before the first stretch that failed.
  uint64_t BytesRead() const { return failures.empty() ? wanted : failures.front().at; }
  // The first failure's error code: 0 when every byte came in or the first
  // failure is a short read.
  int Error() const { return failures.empty() ? 0 : failures.front().error; }
  // True when any stretch failed because its sectors are unreadable.
  bool HasUnreadable() const {
    for (const ReadFailure& f : failures)
      if (f.Unreadable()) return true;
    return false;
  }
  // Bytes of the request in unreadable stretches.
  uint64_t UnreadableBytes() const {
    uint64_t n = 0;
    for (const ReadFailure& f : failures)
      if (f.Unreadable()) n += f.length;
    return n;
  }
  // True when any failed stretch is of kind `fault`.
  bool Has(ReadFault fault) const {
    for (const ReadFailure& f : failures)
      if (f.fault == fault) return true;
    return false;
  }
  // True when the bytes [at, at + length) of the request were all read.
  bool Holds(uint64_t at, uint64_t length) const {
    for (const ReadFailure& f : failures) {
      const bool overlaps = f.at >= at ? f.at - at < length : at - f.at < f.length;
      if (overlaps && length > 0 && f.length > 0) return false;
    }
    return true;
  }
  // The outcome of the part [at, at + length) of the request, as if it had
  // been read alone (its first cluster is the caller's to set).
  ReadOutcome Part(uint64_t at, uint64_t length) const {
    ReadOutcome part;
    part.offset = offset + static_cast<int64_t>(at);
    part.wanted = length;
    part.bytesPerSector = bytesPerSector;
    for (const ReadFailure& f : failures) {
      const uint64_t from = f.at > at ? f.at : at;
      const uint64_t to = f.at + f.length < at + length ? f.at + f.length : at + length;
      if (from < to) part.failures.push_back({from - at, to - from, f.fault, f.error});
    }
    return part;
  }
  // The volume sectors a failed stretch covers: its first sector and how many
  // (a stretch that ends inside a sector counts that sector). Both 0 when the
  // sector size is unknown or the position is off the volume.
  int64_t FirstSector(const ReadFailure& f) const {
    if (bytesPerSector == 0 || f.fault == ReadFault::OffVolume) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(offset) + f.at) / bytesPerSector);
  }
  int64_t SectorCount(const ReadFailure& f) const {
    if (bytesPerSector == 0 || f.fault == ReadFault::OffVolume || f.length == 0) return 0;
    const uint64_t first = (static_cast<uint64_t>(offset) + f.at) / bytesPerSector;
    const uint64_t last = (static_cast<uint64_t>(offset) + f.at + f.length - 1) / bytesPerSector;
    return static_cast<int64_t>(last - first + 1);
  }
};
