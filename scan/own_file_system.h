// The file systems the program reads, told by its own tests of a volume's
// boot sector (the tests the volume's open makes), before and apart from
// libblkid: a volume whose system records are damaged, or whose boot sector
// only its copy still holds, is named all the same.
#pragma once

#include <string>

#include "base/le_reader.h"
#include "volume/volume_source.h"

class DriveTable;

// "NTFS", "FAT32" or "FAT" (FAT12/16) for a boot sector that passes the test
// of one ("NTFS" when it passes both, as the open decides); "" for none.
std::string OwnFileSystemNameOfBootSector(ByteSpan bootSector);

// The name of the file system of `source` by its boot sector, with
// `tryCopies` also by the copy of a damaged one (FAT32's backup boot sector,
// NTFS's in the volume's last sector); "" when none passes or the source
// cannot be read.
std::string OwnFileSystemName(const VolumeSource& source, bool tryCopies);

// Makes `drives` name the drives it attaches or adds with these tests first.
void UseOwnFileSystemTests(DriveTable& drives);
