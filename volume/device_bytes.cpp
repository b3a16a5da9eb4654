/*
 * Works out how many bytes a handle can deliver: the size of its byte device or descriptor, less
 * the window's start and capped at the window's length.
 */
#include "volume/device_bytes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>

#include "volume/byte_device.h"

namespace {

// The size of what the descriptor itself reads: an image file or a block device.
int64_t DescriptorBytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return 0;
    return static_cast<int64_t>(bytes);
  }
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

int64_t VolumeDeviceBytes(HANDLE volume) {
  const HandleTarget target = TargetOfHandle(volume);
  const int64_t whole = target.device ? target.device->Size() : DescriptorBytes(static_cast<int>(volume));
  // With 1000 bytes in all, a window of 300 from 800 yields 200; one that starts at 1000 or later
  // yields 0.
  const int64_t after = whole > target.start ? whole - target.start : 0;
  return target.length > 0 ? std::min(after, target.length) : after;
}
