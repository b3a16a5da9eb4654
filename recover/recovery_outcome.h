// What a recovery did with each selected file: recovered, or why not, as data
// that the summary (and quorvel-cli) reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_range.h"
#include "ui/message_id.h"

// Why a selected file was not recovered.
enum class NotRecoveredReason {
  Hopeless,                    // rated "Hopeless": nothing is tried
  NothingLocatesData,          // no record and no first cluster, though the size is not 0
  NoLength,                    // a picture whose length was never found: there is nothing to write
  DriveNotLoaded,              // the drive the entry was found on could not be loaded
  NoDestination,               // the file-save dialog was cancelled
  DestinationOnScannedVolume,  // the destination lies on the scanned volume and the user did not confirm it
  Failed,                      // the copy failed
  Unreadable,                  // none of its bytes could be read (the device's sectors are unreadable)
  Stopped,                     // the user stopped the recovery before this file was finished
};

// A short English text for the reason ("rated Hopeless, not tried", ...).
const char* NotRecoveredText(NotRecoveredReason reason);

// A file recovered with stretches that could not be read.
struct DamagedFile {
  int32_t itemNum = -1;
  std::vector<ByteRange> unreadable;
};

struct NotRecovered {
  int32_t itemNum = -1;
  NotRecoveredReason reason = NotRecoveredReason::Failed;
  std::string detail;  // what went wrong (an exception's or the system's text), when known
};

// "bytes 204800–208895 could not be read" (several stretches joined by ", ").
std::string UnreadableRangesText(const std::vector<ByteRange>& ranges);

// Sorts `ranges`, joins those that touch or overlap, and clips them to the
// first `size` bytes.
std::vector<ByteRange> NormalizedRanges(std::vector<ByteRange> ranges, uint64_t size);

// A message about one file that the user has not been shown.
struct Notice {
  MessageId id = 0;
  std::string text;
};

// What became of one selected file.
struct FileOutcome {
  int32_t itemNum = -1;
  std::string volumePath;  // the entry's directory and name on the scanned volume, as listed
  bool attempted = false;  // the copy was tried
  bool recovered = false;  // written: whole, or with the unreadable stretches below as zeros
  std::vector<ByteRange> unreadable;  // when recovered: the bytes that could not be read (zeros in their place)
  NotRecoveredReason reason = NotRecoveredReason::Failed;  // when not recovered
  std::string detail;      // when not recovered: what went wrong, as the user would be told
  std::string writtenTo;   // the host path the file was created under (also a file not finished); empty when none
  uint64_t bytes = 0;      // the bytes written
  std::string sha256;      // their SHA-256 when the file was recovered
};
