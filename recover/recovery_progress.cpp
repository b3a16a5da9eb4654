#include "recover/recovery_progress.h"

#include <algorithm>

#include "scan/orvane_doc.h"
#include "ui/human_size.h"
#include "ui/user_interface.h"

namespace {

// The dialog appears once the recovery has run this long.
constexpr auto kOpenAfter = std::chrono::milliseconds(300);
// The figures change at most this often.
constexpr auto kShowEvery = std::chrono::milliseconds(100);

}  // namespace

RecoveryProgress::RecoveryProgress(COrvaneDoc& document, int32_t files, uint64_t totalBytes)
    : document_(document), files_(files), totalBytes_(totalBytes), start_(std::chrono::steady_clock::now()) {
  // The wait dialog's Cancel sets the document's flag, as it does for a scan.
  document_.operation.scanCancelled = false;
}

RecoveryProgress::~RecoveryProgress() {
  if (open_) UI().WaitClose();
}

// Lets the window live (the interface decides how often it really does); a
// request to quit stops the recovery as Cancel does.
void RecoveryProgress::KeepAlive() {
  if (UI().PumpMessages()) document_.operation.scanCancelled = true;
}

bool RecoveryProgress::NextFile(int32_t filesDone) {
  filesDone_ = filesDone;
  Update(false);
  KeepAlive();
  return document_.operation.scanCancelled;
}

void RecoveryProgress::NoteBytesWritten(size_t bytes) {
  bytesDone_ += bytes;
  Update(false);
  KeepAlive();
}

void RecoveryProgress::Update(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!open_) {
    if (now - start_ < kOpenAfter) return;
    UI().WaitOpen();
    UI().WaitSetText(IDC_WAIT_TEXT, files_ == 1 ? "Recovering the file, please wait..." : "Recovering files, please wait...");
    UI().WaitSetRange(0, 1000);
    open_ = true;
    force = true;
  }
  if (!force && now - lastShown_ < kShowEvery) return;
  lastShown_ = now;
  const uint64_t done = totalBytes_ > 0 ? bytesDone_ * 1000 / totalBytes_ : 0;
  const uint64_t byFiles = files_ > 0 ? static_cast<uint64_t>(filesDone_) * 1000 / static_cast<uint64_t>(files_) : 0;
  UI().WaitSetPos(static_cast<int>(std::min<uint64_t>(1000, totalBytes_ > 0 ? done : byFiles)));
  UI().WaitSetText(IDC_WAIT_COUNTER, GroupedCount(static_cast<uint64_t>(filesDone_)) + " of " +
                                         GroupedCount(static_cast<uint64_t>(files_)) + " files, " +
                                         HumanSizeText(bytesDone_) + " of " + HumanSizeText(totalBytes_));
}
