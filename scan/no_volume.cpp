/*
 * Words the message for a source without a readable volume: its letters are looked up in the drive
 * table, and the first entry kept decides between a list of partitions, the name of one file
 * system, and advice to use the Picture Rescue.
 */
#include "scan/no_volume.h"

#include "volume/drive_table.h"

namespace {

std::string FileSystemOf(const DriveEntry& drive) {
  return drive.fileSystem.empty() ? std::string("no file system known") : drive.fileSystem;
}

}  // namespace

bool DriveHoldsOurVolume(const DriveTable& drives, char letter) {
  const DriveEntry* drive = drives.Find(letter);
  if (!drive) return false;
  return drive->fileSystem == "NTFS" || drive->fileSystem == "FAT32" || drive->fileSystem == "FAT" ||
         drive->fileSystem == "exFAT";
}

std::string NoVolumeText(const DriveTable& drives, const std::vector<char>& letters, const std::string& sourceName) {
  std::vector<const DriveEntry*> found;
  // Letters the table does not know and entries whose `unpartitioned` is not empty are left out,
  // so they do not count as partitions below.
  for (char letter : letters)
    if (const DriveEntry* drive = drives.Find(letter); drive && drive->unpartitioned.empty()) found.push_back(drive);
  std::string name = sourceName;
  if (name.empty() && !letters.empty()) name = std::string(1, letters.front()) + ":";
  std::string text = "No NTFS or FAT file system was found on " + name;
  if (found.empty()) return text + ".";
  const DriveEntry& first = *found.front();
  // For example, MBR partitions 1 with ext4 and 2 with an empty file system give "an MBR partition
  // table with 2 partitions: partition 1: ext4; partition 2: no file system known".
  if (first.partition > 0 && !first.partitionScheme.empty()) {
    const size_t n = found.size();
    text += std::string(" (it holds ") + (first.partitionScheme == "MBR" ? "an " : "a ") + first.partitionScheme +
            " partition table with " + std::to_string(n) + (n == 1 ? " partition: " : " partitions: ");
    for (size_t i = 0; i < n; ++i)
      text += (i ? "; partition " : "partition ") + std::to_string(found[i]->partition) + ": " + FileSystemOf(*found[i]);
    return text + ").";
  }
  if (!first.fileSystem.empty()) return text + " (its file system is " + first.fileSystem + ").";
  return text + " (it holds no partition table and no file system known: it may be wiped or damaged). "
                "The Picture Rescue still finds the pictures in it, reading it sector by sector.";
}
