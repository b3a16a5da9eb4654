// quorvel-cli drives [SOURCE...]: the drive table, one drive a line:
// root path, drive type, file-system name ("RAW" when none is known), size,
// source ("SOURCE partition N" for a partition of a disk image), and
// "(no access yet)" after a device this user may not open.
#include <cstdio>

#include "cli/commands.h"
#include "ui/human_size.h"
#include "volume/drive_details.h"
#include "volume/drive_table.h"

namespace {

const char* DriveTypeName(unsigned type) {
  switch (type) {
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "remote";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_RAMDISK: return "ramdisk";
  }
  return "unknown";
}

}  // namespace

int RunDrives(const CliArgs&, const DriveTable& drives) {
  for (const DriveEntry& e : drives.Entries()) {
    std::string root = std::string(1, e.letter) + ":\\";
    std::string fileSystem;
    if (!drives.GetVolumeInformationW(root, fileSystem)) fileSystem = "RAW";
    const uint64_t size = DescribeDrive(e).sizeBytes;
    std::printf("%-4s %-10s %-6s %10s %s%s\n", root.c_str(), DriveTypeName(drives.GetDriveTypeW(root)),
                fileSystem.c_str(), size > 0 ? HumanSizeText(size).c_str() : "-", DriveSourceText(e).c_str(),
                e.readable ? "" : " (no access yet)");
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
