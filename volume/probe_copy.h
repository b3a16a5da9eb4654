// A descriptor libblkid can probe for a byte device whose bytes no descriptor
// reads (an E01 image's media): an anonymous memory file as long as the
// device, holding the device's bytes where libblkid looks for partition
// tables and file systems, and nothing (holes, which take no memory)
// elsewhere: the first and last MiB, then around the start and the end of
// every partition libblkid finds in what was copied (the first sectors of
// each volume, the next link of an extended partition's chain), until it
// finds no more.
#pragma once

#include "volume/byte_device.h"

// The descriptor (close it when done), or -1 with errno set. Sectors the
// device cannot read are holes of the copy.
int ProbeCopyOf(ByteDevice& device);
