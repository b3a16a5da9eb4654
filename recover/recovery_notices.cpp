#include "recover/recovery_notices.h"

#include <cerrno>
#include <stdexcept>

#include "ui/user_interface.h"
#include "volume/checks.h"

void Notices::Add(MessageId id, const std::string& text) {
  all_.push_back({id, text});
  if (showing()) AppMessageBox(id, text, MB_SETFOREGROUND);
}

void Notices::AddSystemError(int code) {
  if (code == 0) return;
  all_.push_back({MSG_LAST_ERROR, LastErrorText(code)});
  if (showing()) ShowLastError(code);
}

void Notices::AddRead(const ReadOutcome& outcome, const ReadSite& site, uint64_t fileOffset) {
  if (outcome.HasUnreadable()) {
    TellOfUnreadableSectors(site.vcb(), outcome);
    for (const ReadFailure& f : outcome.failures)
      if (f.Unreadable()) AddUnreadable(fileOffset + f.at, f.length);
    return;
  }
  if (showing() || outcome.ok() || outcome.failures.front().fault == ReadFault::ShortRead) {
    Report(outcome, site);  // a short read's check is a question, asked in either mode
    return;
  }
  AddSystemError(outcome.Error());
  if (site.kind() != ReadSite::Kind::Cluster) {
    // Report follows the system's text with the internal check of the byte
    // count, a question asked in either mode: the same outcome without its
    // errors raises only that.
    ReadOutcome unexplained = outcome;
    for (ReadFailure& failure : unexplained.failures) {
      failure.fault = ReadFault::ShortRead;
      failure.error = 0;
    }
    Report(unexplained, site);
  }
}
