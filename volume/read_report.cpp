/*
 * Turns the outcome of a finished read into message boxes, internal checks or an exception. Report
 * picks the path by site: cluster reads go to ReportCluster, which keeps two flags in the VCB
 * between reads, while the others look for unreadable sectors first, then show the system's text,
 * then may check the byte count. Both paths share the one-time advice, remembered in the volume's
 * VolumeReadState. Because the flags describe consecutive reads, cluster outcomes have to be
 * reported in the order of the reads.
 */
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

// The result points into outcome.failures, so it is valid only while the outcome lives unchanged.
const ReadFailure* FirstUnreadable(const ReadOutcome& outcome) {
  for (const ReadFailure& f : outcome.failures)
    if (f.Unreadable()) return &f;
  return nullptr;
}

// The system's text of a refused read or position; nothing for a short read.
void ShowSystemError(const ReadOutcome& outcome) {
  if (!outcome.ok() && outcome.failures.front().fault != ReadFault::ShortRead) ShowLastError(outcome.Error());
}

void CheckByteCount(const ReadOutcome& outcome, const char* conditionText) {
  QCHECK_TEXT(outcome.BytesRead() == outcome.wanted, conditionText);
}

void ReportCluster(const ReadOutcome& outcome, VCB& vcb) {
  bool& repeatFlag = vcb.ReadClusterRepeatFlag;
  if (outcome.HasUnreadable()) {
    TellOfUnreadableSectors(vcb, outcome);
    const int64_t cluster = FirstUnreadableCluster(outcome, vcb.BytesPerCluster);
    const std::string text =
        FormatText(LoadStringOr(IDS_BAD_CLUSTER, "Could not read cluster %d, error_invalid_parameter/r/nPossible bad cluster").c_str(),
                   static_cast<int>(static_cast<uint32_t>(cluster)));
    // The box comes once per run of failures: of three bad clusters in a row, the first only sets
    // repeatFlag, the second shows the box and sets BadClusterRunShown, and the third shows
    // nothing. All three throw.
    if (repeatFlag && !vcb.BadClusterRunShown) {
      vcb.BadClusterRunShown = true;
      AppMessageBox(IDS_BAD_CLUSTER, text, MB_OK | MB_SETFOREGROUND);
    }
    // Set before the throw, so the run is counted even when ReportKeepingWhatCameIn swallows the
    // exception.
    repeatFlag = true;
    throw std::invalid_argument(BadClusterExceptionText(cluster));
  }
  if (!outcome.ok()) {
    if (outcome.failures.front().fault == ReadFault::ShortRead)
      CheckByteCount(outcome, kClusterCountCheck);
    else
      ShowSystemError(outcome);  // refused, or no such position: the buffer unfilled
  }
  repeatFlag = false;
  vcb.BadClusterRunShown = false;
}

}  // namespace

int64_t FirstUnreadableCluster(const ReadOutcome& outcome, uint32_t bytesPerCluster) {
  const ReadFailure* f = FirstUnreadable(outcome);
  const int64_t first = outcome.firstCluster < 0 ? 0 : outcome.firstCluster;
  // The failure's position is a byte offset within the read: with 4096-byte clusters, a read from
  // cluster 10 that fails at byte 9000 gives 10 + 9000 / 4096 = 12. The size test keeps the
  // division from dividing by zero.
  if (!f || bytesPerCluster == 0) return first;
  return first + static_cast<int64_t>(f->at / bytesPerCluster);
}

std::string BadClusterExceptionText(int64_t cluster) {
  return "Read_Cluster:  Could not read cluster " + std::to_string(cluster) + ", error_invalid_parameter";
}

std::string UnreadableSectorsAdvice(int64_t firstSector) {
  return "The device has unreadable sectors (the first one found is sector " + std::to_string(firstSector) +
         "): it is failing.\n"
         "Stop using it: every further read can make it worse. Read it once, into an image on another disk, "
         "with GNU ddrescue (package gddrescue), then scan the image instead of the device:\n"
         "    sudo ddrescue -d -r3 /dev/sdc1 ~/card.img ~/card.map\n"
         "    quorvel-cli scan ./card.img\n"
         "What this scan or recovery could not read is named; the rest of it goes on.";
}

void TellOfUnreadableSectors(const VCB& vcb, int64_t firstSector) {
  VolumeReadState* state = vcb.pReadState.get();
  if (!state || state->toldOfUnreadable) return;
  // Set before the box opens, so a report made while it is on screen does not open a second one.
  state->toldOfUnreadable = true;
  AppMessageBox(MSG_UNREADABLE_SECTORS, UnreadableSectorsAdvice(firstSector), MB_OK | MB_SETFOREGROUND);
}

void TellOfUnreadableSectors(const VCB& vcb, const ReadOutcome& outcome) {
  const ReadFailure* f = FirstUnreadable(outcome);
  if (f) TellOfUnreadableSectors(vcb, outcome.FirstSector(*f));
}

void ReportKeepingWhatCameIn(const ReadOutcome& outcome, VCB& vcb) {
  try {
    Report(outcome, ReadSite::Cluster(vcb));
  } catch (const std::invalid_argument&) {
    // Unreadable sectors: reported; their bytes are zeros and cost only what they hold.
  }
}

void ClearBadClusterRun(VCB& vcb) {
  vcb.ReadClusterRepeatFlag = false;
  vcb.BadClusterRunShown = false;
}

void Report(const ReadOutcome& outcome, const ReadSite& site) {
  // This test must precede the dereference, since clusterVcb_ is null at the other sites.
  if (site.kind() == ReadSite::Kind::Cluster) {
    ReportCluster(outcome, *site.clusterVcb_);
    return;
  }
  if (outcome.HasUnreadable()) {
    // A failing device: the advice, once; the caller says what was lost.
    TellOfUnreadableSectors(site.vcb(), outcome);
    return;
  }
  ShowSystemError(outcome);
  switch (site.kind()) {
    case ReadSite::Kind::Sectors:
      CheckByteCount(outcome, kSectorCountCheck);
      return;
    case ReadSite::Kind::AttributeClusters:
      CheckByteCount(outcome, kClusterCountCheck);
      return;
    default:
      return;
  }
}
