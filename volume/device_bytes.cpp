#include "volume/device_bytes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

int64_t VolumeDeviceBytes(HANDLE volume) {
  struct stat st {};
  if (::fstat(static_cast<int>(volume), &st) != 0) return 0;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(static_cast<int>(volume), BLKGETSIZE64, &bytes) != 0) return 0;
    return static_cast<int64_t>(bytes);
  }
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}
