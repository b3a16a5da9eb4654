// The size of what a volume handle reads.
#pragma once

#include <cstdint>

#include "volume/vcb.h"

// The size in bytes of what a volume handle reads (image file or block
// device); 0 when it cannot be told.
int64_t VolumeDeviceBytes(HANDLE volume);
