#include "volume/read_report.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"

namespace {

constexpr char kSectorCountCheck[] = "bytesRead==Vcb->BytesPerSector*numberToRead";
constexpr char kClusterCountCheck[] = "bytesRead==Vcb->BytesPerCluster*numberToRead";

// Linux reports an unreadable sector of a device as EIO: that is the
// bad-cluster case. Every other failure is shown as a system error.
bool IsBadCluster(const ReadOutcome& outcome) {
  return !outcome.ok() && outcome.failures.front().fault == ReadFault::SystemError && outcome.Error() == EIO;
}

// The system's text of a refused read or position; nothing for a short read.
void ShowSystemError(const ReadOutcome& outcome) {
  if (!outcome.ok() && outcome.failures.front().fault != ReadFault::ShortRead) ShowLastError(outcome.Error());
}

void CheckByteCount(const ReadOutcome& outcome, const char* conditionText) {
  QCHECK_TEXT(outcome.BytesRead() == outcome.wanted, conditionText);
}

void ReportCluster(const ReadOutcome& outcome, bool& repeatFlag) {
  if (IsBadCluster(outcome)) {
    const std::string text =
        FormatText(LoadStringOr(IDS_BAD_CLUSTER, "Could not read cluster %d, error_invalid_parameter/r/nPossible bad cluster").c_str(),
                   static_cast<int>(static_cast<uint32_t>(outcome.firstCluster)));
    if (repeatFlag) AppMessageBox(IDS_BAD_CLUSTER, text, MB_OK | MB_SETFOREGROUND);
    repeatFlag = true;
    throw std::invalid_argument("Read_Cluster:  Could not read cluster , error_invalid_parameter");
  }
  if (!outcome.ok()) {
    if (outcome.failures.front().fault == ReadFault::ShortRead)
      CheckByteCount(outcome, kClusterCountCheck);
    else
      ShowSystemError(outcome);  // refused, or no such position: the buffer unfilled
  }
  repeatFlag = false;
}

}  // namespace

void Report(const ReadOutcome& outcome, const ReadSite& site) {
  switch (site.kind()) {
    case ReadSite::Kind::Cluster:
      ReportCluster(outcome, *site.repeatFlag_);
      return;
    case ReadSite::Kind::Bytes:
      ShowSystemError(outcome);
      return;
    case ReadSite::Kind::Sectors:
      ShowSystemError(outcome);
      CheckByteCount(outcome, kSectorCountCheck);
      return;
    case ReadSite::Kind::AttributeClusters:
      ShowSystemError(outcome);
      CheckByteCount(outcome, kClusterCountCheck);
      return;
  }
}
