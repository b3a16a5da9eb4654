/*
 * Turns the outcome of one record check into message boxes, first for a repaired array offset and
 * then at most one more for the verdict, and leaves the check itself unchanged.
 */
#include "ntfs/mft_record_report.h"

#include <string>

#include "resources/strings.h"
#include "ui/user_interface.h"

namespace {

void ShowRecordBox(MessageId id, const std::string& text, const char* caption) {
  OwnerlessMessageBox(id, text, caption, MB_OK | MB_SETFOREGROUND);
}

}  // namespace

void ReportMftRecordCheck(const RecordCheck& check, uint32_t recordNumber, int64_t lcn, bool shouldBeValid) {
  const int number = static_cast<int>(recordNumber);
  const int at = static_cast<int>(lcn);
  // The repair is a flag of its own, not a verdict, so two boxes can follow each other: an offset
  // read as 50 is shown here as 50, and a wrong count then adds the length box, which shows the 42
  // used instead.
  if (check.fixupOffsetRepaired)
    ShowRecordBox(MSG_RECORD_FIXUP_OFFSET,
                  FormatText("Read MFT: Fixup offset different from expected, mft num = %d at LCN %d, fixup=%ld len %ld",
                             number, at, static_cast<long>(check.fixupOffsetFound), static_cast<long>(check.fixupCount)),
                  "Unexpected fixup offset in MFT");
  switch (check.verdict) {
    case RecordVerdict::Ok:
    case RecordVerdict::Empty:
      return;
    case RecordVerdict::FixupLength:
      ShowRecordBox(MSG_RECORD_FIXUP_LENGTH,
                    FormatText("Read MFT: Fixup length wrong, mft num = %d at LCN %d, fixup=%d len %d", number, at,
                               static_cast<int>(check.fixupOffset), static_cast<int>(check.fixupCount)),
                    "Unexpected fixup length in MFT");
      return;
    case RecordVerdict::NotARecord:
      // A record not known to be in use may hold anything, so a missing signature stays silent
      // there.
      if (shouldBeValid)
        ShowRecordBox(MSG_RECORD_NOT_MFT,
                      FormatText("Read MFT: not an MFT, mft num = %d at LCN %d, eyecatcher=%s", number, at,
                                 check.eyecatcher.c_str()),
                      "Tried to read an MFT record");
      return;
    case RecordVerdict::BadFixups:
      // The eyecatcher is taken at the end of the check, after the signature was overwritten, so
      // this box shows BAAD, not FILE.
      if (shouldBeValid)
        ShowRecordBox(MSG_RECORD_BAD_FIXUPS,
                      FormatText("Read MFT with bad fixups, mft num = %d at LCN %d, eyecatcher=%s", number, at,
                                 check.eyecatcher.c_str()),
                      "Tried to read an MFT record");
      return;
  }
}
