// The size of what a volume handle reads.
#pragma once

#include <cstdint>

#include "volume/vcb.h"

// The size in bytes of what a volume handle reads (image file, block device
// or byte device; of a window of one, the part of the window the device
// holds); 0 when it cannot be told.
int64_t VolumeDeviceBytes(HANDLE volume);
