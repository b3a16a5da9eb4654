// What the MFT reader tells the user about a record it read from the disk:
// the one place that turns a record check (ntfs/mft_record_check.h) into the
// reader's four messages.
#pragma once

#include <cstdint>

#include "ntfs/mft_record_check.h"

// Shows the messages `check` calls for, for record `recordNumber` read at
// volume cluster `lcn`: a repaired fixup offset and a wrong fixup count
// always; a record that is no record or whose fixups failed only when
// `shouldBeValid` (the MFT bitmap marks it in use, or is not loaded yet; never
// on a raw volume).
void ReportMftRecordCheck(const RecordCheck& check, uint32_t recordNumber, int64_t lcn, bool shouldBeValid);
