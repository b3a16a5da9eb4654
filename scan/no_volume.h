// What a scan says when no volume it can read is on the source: one plain
// message naming what the source holds instead (a partition table and its
// partitions' file systems, another file system, or nothing known).
#pragma once

#include <string>
#include <vector>

class DriveTable;

// Whether the drive table names a file system of ours (NTFS, FAT32, FAT, exFAT) at
// drive `letter`.
bool DriveHoldsOurVolume(const DriveTable& drives, char letter);

// The message for the drives `letters` (a source's partitions, or its one
// drive), none of which holds a volume of ours. `sourceName` is the source as
// the user named it; empty: the first drive's letter stands for it.
std::string NoVolumeText(const DriveTable& drives, const std::vector<char>& letters, const std::string& sourceName);
