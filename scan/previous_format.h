// How a volume is read after the user said it was formatted anew: with the
// file system it had before. The cluster scan decides it from the "Verify
// Filesystem Format" answer and keeps it in the request; recovery and the
// thumbnails read the reloaded volume the same way.
#pragma once

#include "scan/scan_request.h"
#include "ui/user_interface.h"
#include "volume/vcb.h"

// The formats of the "Verify Filesystem Format" list, in its order.
enum FormatChoice : int { kFormatFat12 = 0, kFormatFat16 = 1, kFormatFat32 = 2, kFormatNtfs = 3, kFormatExfat = 4 };
constexpr int kFormatChoices = 5;

// The dialog's preset: the volume as it is now.
FilesystemFormatAnswer PresetFormatAnswer(const VCB& vcb);

// Records `answer` in `request` (previousFormatIsFat, previousFormatIsExfat,
// bySector), for the volume `vcb` as it is now. Reformatted from exFAT to
// another file system, or to exFAT from another, the old clusters do not lie
// where the present geometry puts them: the volume is then read in sectors
// from its first byte (bySector), so that a picture at any old cluster is met.
void RecordPreviousFormat(ScanRequest& request, const VCB& vcb, const FilesystemFormatAnswer& answer);

// Reads the loaded volume `vcb` (`deviceBytes` long) as `request` says it was
// scanned: raw, as the former file system, in sectors when bySector is set.
void ReadAsPreviouslyFormatted(VCB& vcb, const ScanRequest& request, int64_t deviceBytes);
