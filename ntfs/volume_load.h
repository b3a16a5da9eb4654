// Loading and freeing a volume as one unit: the open (OpenVolume), the MFT's size
// and bitmap and the bad-cluster check on NTFS, and the volume bitmap for every
// volume. What is loaded lives in a VolumeSession (ntfs/volume_session.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ntfs/volume_session.h"
#include "volume/volume_source.h"

// Opens `source` (an image file, a block device or bytes in memory, shown as
// its drive letter) and loads it into a new session kept in `slot`. Returns the session, or
// null when the open failed (its messages shown; the system's reason, if one,
// in `error` when given) or `slot` still holds a loaded volume ("Can't start
// a second operation while one is running": a volume is freed before the next
// is loaded into the same slot).
VolumeSession* LoadVolume(std::unique_ptr<VolumeSession>& slot, const VolumeSource& source, int* error = nullptr);

// Loads `source` without a file system, for the picture rescue of a source
// none of ours was found on: the whole source (or window) in clusters of one
// 512-byte sector numbered from 0, raw (IsRawVolume, IsWholeSource), with no
// volume bitmap; of a partitioned source's unpartitioned space, its whole
// sectors are the stretches read (VCB::CarvedStretches). Null as LoadVolume
// when it cannot be opened.
VolumeSession* LoadWholeSource(std::unique_ptr<VolumeSession>& slot, const VolumeSource& source, int* error = nullptr);

// Releases everything LoadVolume built (bitmaps, record caches, the Vcb),
// closes the handle and empties `slot`, so that the next load starts clean.
// Nothing happens when the slot is empty.
void FreeVolume(std::unique_ptr<VolumeSession>& slot);

// Fills the volume bitmap buffer from the FAT or from the NTFS $Bitmap file,
// allocating it (VolumeBitmapBytes bytes, rounded up by AllocBuffer) when
// `buffer` is empty.
void LoadVolumeBitmap(VolumeSession& session, PageBuffer& buffer);
// Reads the runs of VolumeBitmapRun one after the other into `buffer`, which
// must hold the sum of their lengths in clusters.
void ReadVolumeBitmapRuns(VolumeSession& session, uint8_t* buffer);
// The sanity check of the bad-cluster file (record 8); advisory boxes only.
void CheckBadClusterFile(VolumeSession& session);
