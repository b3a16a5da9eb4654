// Opening a volume: the drive table's file-system name, the device, the boot
// sector's recognition and checks, and the Vcb's geometry.
#pragma once

#include <cstdint>

#include "volume/vcb.h"
#include "volume/volume_source.h"

// Opens the volume of `source` (its letter, a to z upper-cased, names the
// root path) and fills `vcb`.
// Returns the handle (also vcb.hVolume); 0 when the volume was rejected (a
// file system other than NTFS/FAT/FAT32/unknown);
// INVALID_HANDLE_VALUE when the device could not be opened (the reason in
// `error`, when given) or the user gave up waiting for a medium.
HANDLE OpenVolume(VCB& vcb, const VolumeSource& source, int* error = nullptr);
