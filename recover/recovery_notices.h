// Where the messages about one file of a recovery go: shown at once (the
// single-file flow, which tells the user of each problem as it happens), or
// kept with that file's outcome (several files, whose summary names the first
// failure instead of showing a box for each).
#pragma once

#include <string>
#include <vector>

#include "recover/recovery_outcome.h"
#include "volume/read_report.h"

class Notices {
 public:
  enum class Mode { Show, Keep };
  explicit Notices(Mode mode) : mode_(mode) {}

  bool showing() const { return mode_ == Mode::Show; }

  // Shows the message, or keeps it; either way it is in all().
  void Add(MessageId id, const std::string& text);
  // The system's text for error `code`, as ShowLastError shows it (nothing for 0).
  void AddSystemError(int code);

  // What a read of the recovery means at `site`, for a read whose first byte
  // is byte `fileOffset` of the file. Unreadable sectors (a failing device)
  // are kept as stretches of the file that could not be read (their bytes
  // stay zeros, the copy goes on) and the advice to image the device is
  // given once. Other failures are shown as the volume layer reports them
  // (Report), or kept: a read the system refused is kept as its text, and the
  // internal check of the byte count is still raised where Report raises it.
  void AddRead(const ReadOutcome& outcome, const ReadSite& site, uint64_t fileOffset);
  // Bytes of the file that could not be read.
  void AddUnreadable(uint64_t first, uint64_t length) {
    if (length > 0) unreadable_.push_back({first, length});
  }
  const std::vector<ByteRange>& unreadable() const { return unreadable_; }

  // Every message about the file, in order, whether shown or kept (the
  // volume layer's reports of reads that were shown at once not included).
  const std::vector<Notice>& all() const { return all_; }

 private:
  Mode mode_;
  std::vector<Notice> all_;
  std::vector<ByteRange> unreadable_;
};
