// What a volume handle reads.
//
// A volume handle is a descriptor (volume/vcb.h). Most handles read their
// descriptor itself from its first byte: an image file, a block device, a
// memory file. A handle may instead read
//   - a window of it: the bytes [start, start + length) of a whole-disk image,
//     shown to every reader as a volume of its own that begins at 0 and ends at
//     the window's end (a partition), and/or
//   - a byte device: an object that reads bytes some other way than the
//     system read of the descriptor (an image format a library decodes); the
//     descriptor then only stands for it, and the window is a window of it.
// OpenVolumeSource attaches what a source needs to the handle it opens, and
// CloseHandle takes it away again. The reader (volume/raw_io.h) and the
// device's size (volume/device_bytes.h) ask the handle here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "volume/vcb.h"

// Bytes read some other way than the system read of a descriptor. Read may
// be called from several threads at once.
class ByteDevice {
 public:
  virtual ~ByteDevice() = default;
  // Reads up to `length` bytes at `offset` as pread does: the count read
  // (fewer at the end), 0 at or past the end, -1 with errno set.
  virtual long Read(void* buffer, size_t length, int64_t offset) = 0;
  // The device's size in bytes; 0 when it cannot be told.
  virtual int64_t Size() = 0;
};

// What one handle reads: `device` (null: the descriptor, through the system
// read) from byte `start`, `length` bytes long (0: to the device's end).
struct HandleTarget {
  std::shared_ptr<ByteDevice> device;
  int64_t start = 0;
  int64_t length = 0;
  bool IsWindow() const { return start != 0 || length != 0; }
};

// Attaches `target` to the open descriptor `handle`, replacing what was
// attached before. A target of no device and no window attaches nothing.
void AttachHandleTarget(HANDLE handle, HandleTarget target);
// Takes away what is attached to `handle` (before the descriptor is closed,
// so that a descriptor number used again reads its own file).
void DetachHandleTarget(HANDLE handle);
// What `handle` reads; a handle nothing is attached to reads its descriptor whole.
HandleTarget TargetOfHandle(HANDLE handle);
