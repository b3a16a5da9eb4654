// What the choose-drive dialog tells about a drive besides its letter and file
// system: the size of the disk, partition or image behind it, and the volume's
// label. Neither needs the rights to read the device: sizes come from sysfs,
// labels from udev's record when the device cannot be probed.
#pragma once

#include <cstdint>
#include <string>

struct DriveEntry;

struct DriveDetails {
  uint64_t sizeBytes = 0;  // 0 when unknown
  std::string label;       // valid UTF-8, control characters replaced; may be empty
};

DriveDetails DescribeDrive(const DriveEntry& drive);

// What is behind the drive, as the drive lists show it: the disk, partition
// or image ("/dev/sdc1", "/home/me/card.img"), and for a partition read from
// a disk or image the partition too ("/home/me/disk.img partition 5"), or
// that it is the space outside its partitions ("/home/me/disk.img
// unpartitioned space"; its size is theirs).
std::string DriveSourceText(const DriveEntry& drive);

// A label read from a volume (outside input) made fit to show: malformed UTF-8
// bytes and control characters become U+FFFD, at most 64 characters are kept.
std::string DisplayableLabel(const std::string& raw);
