// The facts of a running scan's progress line (ui/progress_text.h), taken
// from the document: the files found so far, per kind of picture in picture
// rescue, and the bytes the cluster walk has read of the loaded volume.
#pragma once

#include "ui/progress_text.h"

class COrvaneDoc;

// `fraction` is the share of the work done as the progress bar shows it,
// `elapsedSeconds` the time since the wait dialog opened.
ProgressFacts GatherScanProgress(const COrvaneDoc& doc, double fraction, double elapsedSeconds);
