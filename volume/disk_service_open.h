// Opening a block device for reading through the system's disk service:
// udisks2's Block.OpenDevice over the system D-Bus, which lets polkit ask the
// user for authorisation (once; polkit may keep it for a while) and hands back
// a file descriptor opened read-only. The stand-in for running the program as
// the administrator when a device of the drive table cannot be opened.
#pragma once

#include <string>

enum class DiskServiceVerdict {
  Opened,       // fd is the device, open for reading
  Refused,      // the user or the policy did not authorise it
  Unavailable,  // no system bus, no udisks2 on it, or udisks2 does not know the device
  Failed,       // udisks2 answered with an error, or with a descriptor that is not the device
};

struct DiskServiceOpen {
  DiskServiceVerdict verdict = DiskServiceVerdict::Unavailable;
  int fd = -1;          // Opened only; the caller closes it
  std::string message;  // the service's or the bus's error text, for the log; empty when opened
};

// Asks udisks2 to open `devicePath` (a block device node, such as /dev/sdc1)
// read-only and waits for the answer, which may take as long as the user
// needs to authorise it. The descriptor is checked to be the block device
// behind `devicePath` (same device number) before it is handed back.
DiskServiceOpen OpenThroughDiskService(const std::string& devicePath);
