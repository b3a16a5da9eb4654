// Scan-wide application state, shared by the scan driver, the scans, the wait
// dialog and recovery. Everything here lives on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "volume/vcb.h"

// Root path of the volume being scanned: letter, ':' and '\' ("D:\").
extern std::string currentRootPath;
// The handle LoadVolume returned for the current volume (0 when none).
extern HANDLE currentVolumeHandle;
// Set by the wait dialog's Cancel button, by a quit request seen by a pump, and
// by the NTFS scan when adding an entry fails; the scans test it and stop.
extern bool scanCancelled;
// The text of the main frame's first status-bar pane while a scan runs.
extern std::string statusText;
// Number of MFT records (mftsize / BytesPerFileRecordSegment) of the NTFS volume
// being scanned; 0 when either is 0 or the volume is not NTFS.
extern int64_t mftRecordCount;
// One cluster (Vcb->BytesPerCluster bytes, from AllocBuffer) for the FAT scan's
// content checks; null outside a FAT scan.
extern uint8_t* clusterBuffer;

// Sets statusText and tells the user interface.
void SetStatusText(const std::string& text);

// Allocates clusterBuffer for the loaded volume's cluster size if it does not exist.
uint8_t* EnsureClusterBuffer();
// Releases clusterBuffer.
void FreeClusterBuffer();

// Puts every value above back to its state at program start (tests, and the
// start of a scan for the flags). Frees clusterBuffer.
void ResetScanState();
