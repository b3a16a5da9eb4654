// Loading and freeing a volume as one unit: the open (OpenVolume), the MFT's size
// and bitmap and the bad-cluster check on NTFS, and the volume bitmap for every
// volume. Only one volume is loaded at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/bit_vector.h"
#include "volume/vcb.h"

struct Run;

// Set at the end of a successful load, cleared by FreeVolume (and by the scan
// driver when a scan starts): keeps a second LoadVolume from starting.
extern bool DefragInProgress;
// Length in bytes of the MFT's data (low 32 bits of its data size); 0 on FAT.
extern uint32_t mftsize;
// One bit per MFT record, set when the record is in use; mftsize /
// BytesPerFileRecordSegment bits. Empty on FAT.
extern BitVector mftbitmapptr;
// One bit per cluster, set when the cluster is in use; TotalClusters bits.
// On FAT bit i stands for cluster i + 2.
extern BitVector VolumeBitmap;
// Size of the volume bitmap buffer: (bits + 63) / 64 x 8 bytes.
extern uint32_t VolumeBitmapBytes;
// The runs of the on-disk NTFS volume bitmap ($Bitmap's data), as many as it has.
extern std::vector<Run> VolumeBitmapRun;
extern int32_t VolumeBitmapRuncount;

// Opens the drive named by the first character of `drivePath` ("D:\", "D") and
// loads it. Returns the volume handle (also Vcb->hVolume); INVALID_HANDLE_VALUE
// when the open failed; 0 when a volume is still loaded.
HANDLE LoadVolume(const std::string& drivePath);
// Releases everything LoadVolume built (bitmaps, record caches, the Vcb) and
// closes the handle, so that the next load starts clean.
void FreeVolume(HANDLE volume);

// Fills the volume bitmap buffer from the FAT or from the NTFS $Bitmap file,
// allocating it (VolumeBitmapBytes bytes, whole pages) when `buffer` is null.
void LoadVolumeBitmap(HANDLE volume, uint8_t*& buffer);
// Reads the runs of VolumeBitmapRun one after the other into `buffer`, which
// must hold the sum of their lengths in clusters.
void ReadVolumeBitmapRuns(HANDLE volume, uint8_t* buffer);
// The sanity check of the bad-cluster file (record 8); advisory boxes only.
void CheckBadClusterFile(HANDLE volume);
