#include "ntfs/open_volume.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "exfat/exfat_boot_region.h"
#include "exfat/exfat_geometry.h"
#include "fat/fat_boot_sector.h"
#include "ntfs/backup_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "resources/strings.h"
#include "ntfs/volume_kind.h"
#include "ui/user_interface.h"
#include "volume/boot_sector.h"
#include "volume/checks.h"
#include "volume/device_bytes.h"
#include "volume/drive_table.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/system_services.h"
#include "volume/volume_source.h"

namespace {

constexpr unsigned kBox = MB_OK | MB_SETFOREGROUND;

// The drive table's name for the volume; "RAW" (and IsRawVolume) when it knows
// of no file system on it. Only a failure other than "no file system known"
// (no drive behind the letter) is shown.
std::string FileSystemName(VCB& vcb, const VolumeSource& source) {
  if (source.kind != VolumeSource::Kind::None && !source.fileSystem.empty()) return source.fileSystem;
  if (source.kind == VolumeSource::Kind::None) ShowLastError(ERROR_PATH_NOT_FOUND);
  vcb.IsRawVolume = true;
  return "RAW";
}

// The text for a source that may not be read; for a block device, the way
// to get access follows it.
std::string AccessDeniedText(const VolumeSource& source) {
  std::string text = LoadString(IDS_ACCESS_DENIED);
  if (source.kind == VolumeSource::Kind::BlockDevice) text += "\r\n" + std::string(kDeviceAccessAdvice);
  return text;
}

// When sector 0 fails both tests and the volume keeps a sound copy of its
// boot sector, the copy takes its place in `boot`, the user hears of it once,
// and the drive table's "RAW" (it judged the damaged sector) no longer holds.
void UseBackupBootSector(VCB& vcb, PageBuffer& boot) {
  const ByteSpan sector(boot.get(), kBootSectorSize);
  if (IsFatBootSector(sector) || IsNtfsBootSector(sector)) return;
  const BackupBootSector backup = FindBackupBootSector(vcb, sector, VolumeDeviceBytes(vcb.hVolume));
  if (!backup.found) return;
  std::memcpy(boot.get(), backup.bytes.data(), kBootSectorSize);
  vcb.IsRawVolume = false;
  const std::string text = std::string("The boot sector of ") + vcb.RootPath + " is damaged; the volume is read with its " +
                           (backup.isFat ? "FAT32" : "NTFS") + " backup boot sector (sector " +
                           std::to_string(backup.sector) + ") instead.";
  OwnerlessMessageBox(MSG_BACKUP_BOOT_SECTOR, text, "Info", kBox);
}

// When sector 0 fails the FAT and NTFS tests, an exFAT boot region (the main
// one, else its backup twelve sectors on) decides the geometry. True when the
// volume is exFAT; the user hears once of a damaged main region or of boot
// checksums that do not match.
bool OpenAsExfat(VCB& vcb, ByteSpan sector0) {
  if (IsFatBootSector(sector0) || IsNtfsBootSector(sector0)) return false;
  const int64_t device = VolumeDeviceBytes(vcb.hVolume);
  const uint64_t length = device > 0 ? std::min<uint64_t>(kExfatBootBytesNeeded, static_cast<uint64_t>(device))
                                     : kExfatBootBytesNeeded;
  PageBuffer start(static_cast<size_t>(length));
  const ReadOutcome read = ReadVolumeBytes(vcb, 0, start.get(), static_cast<size_t>(length));
  const size_t got = static_cast<size_t>(read.BytesRead());
  const ExfatBootChoice choice = ChooseExfatBootRegion(ByteSpan(start.get(), got));
  if (choice.verdict == ExfatBootChoice::Verdict::NotExfat) return false;
  if (choice.verdict == ExfatBootChoice::Verdict::Backup) {
    OwnerlessMessageBox(MSG_EXFAT_BOOT_REGION,
                        std::string("The boot region of ") + vcb.RootPath +
                            " is damaged; the exFAT volume is read with its backup boot region (sector 12) instead.",
                        "Info", kBox);
  } else if (choice.verdict == ExfatBootChoice::Verdict::ChecksumFailed) {
    OwnerlessMessageBox(MSG_EXFAT_BOOT_REGION,
                        std::string("The exFAT boot region of ") + vcb.RootPath +
                            " does not match its checksum; it is read as it is.",
                        "Info", kBox);
  }
  vcb.IsRawVolume = false;
  FillExfatVcb(vcb, choice.geometry);
  return true;
}

}  // namespace

HANDLE OpenVolume(VCB& vcb, const VolumeSource& listed, int* error) {
  SetErrorCode(error, 0);
  char letter = listed.letter;
  vcb.BytesPerSector = 512;
  vcb.IsFatVolume = false;
  vcb.IsExfatVolume = false;
  vcb.Exfat = EXFAT_GEOMETRY{};
  vcb.IsRawVolume = false;

  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  vcb.RootPath[0] = letter;
  vcb.RootPath[1] = ':';
  vcb.RootPath[2] = '\\';
  vcb.RootPath[3] = 0;

  // A device the user could not read when it was listed is opened first
  // (through the disk service, which asks the user): until then the drive
  // table may not know its file system, which is then probed through the
  // handle. It is asked once; a refusal is not asked again here.
  VolumeSource source = listed;
  const bool openFirst = source.kind == VolumeSource::Kind::BlockDevice && !source.readable;
  int openError = 0;
  HANDLE volume = openFirst ? OpenVolumeSource(source, &openError) : INVALID_HANDLE_VALUE;
  if (volume != INVALID_HANDLE_VALUE) {
    const std::string probed = DescriptorFileSystemName(static_cast<int>(volume), source.offset, source.length);
    if (!probed.empty()) source.fileSystem = probed;
  }

  // The drive table's name only screens out volumes of another file system;
  // the boot sector decides between NTFS and FAT.
  const std::string name = FileSystemName(vcb, source);
  if (name == "FAT" || name == "FAT32") {
    vcb.IsFatVolume = true;
  } else if (name != "NTFS" && name != "RAW" && name != "exFAT") {
    if (volume != INVALID_HANDLE_VALUE) CloseHandle(volume);
    OwnerlessMessageBox(MSG_NOT_NTFS_OR_FAT, "Not an NTFS or FAT file system!", "not NTFS or FAT", kBox);
    return 0;
  }
  vcb.FreeClusters = 0;

  if (!openFirst) volume = OpenVolumeSource(source, &openError);
  vcb.hVolume = volume;
  if (volume == 0 || volume == INVALID_HANDLE_VALUE) {
    SetErrorCode(error, openError);
    if (openError == ERROR_ACCESS_DENIED || openError == EPERM)
      AppMessageBox(IDS_ACCESS_DENIED, AccessDeniedText(source), kBox);
    else
      ShowLastError(openError);
    return volume;
  }

  PageBuffer boot;
  try {
    boot = PageBuffer(kBootSectorSize);
  } catch (const std::bad_alloc&) {
    FatalExit("Cannot allocate memory to read boot sector", "Fatal error");
  }
  Report(ReadSectors(vcb, 0, boot.get(), 1), ReadSite::Sectors(vcb));
  if (OpenAsExfat(vcb, ByteSpan(boot.get(), kBootSectorSize))) return volume;
  UseBackupBootSector(vcb, boot);
  const ByteSpan sector(boot.get(), kBootSectorSize);
  *vcb.pBpb = UnpackBpb(sector);
  const BPB& bpb = *vcb.pBpb;

  const FileSystemDecision decision = DecideFileSystem(sector, vcb.IsRawVolume);
  if (decision.messageId) AppMessageBox(static_cast<StringId>(decision.messageId), kBox);
  if (decision.becomesRaw) vcb.IsRawVolume = true;

  if (bpb.BytesPerSector > 4096) AppMessageBox(IDS_BYTES_PER_SECTOR_BAD, kBox);
  // Any number of FATs the boot sector's count can hold is a valid volume
  // (cameras and mkfs.fat -f 4 write more than two): every FAT is a copy, the
  // first one is read, and the count only places the root and the data area.
  const uint8_t jump = le8(sector, kBootJump);
  if (!IsBootJump(jump)) AppMessageBox(IDS_JUMP_BAD, kBox);
  if (decision.isFat) {
    QCHECK_TEXT(bpb.LargeSectors > 100 || bpb.Sectors > 100, "pBpb->LargeSectors > 100 || pBpb->Sectors > 100");
  } else {
    QCHECK_TEXT(static_cast<int64_t>(le64(sector, kNtfsNumberSectors)) > 100, "BootSector->NumberSectors > 100");
  }
  QCHECK_TEXT(bpb.BytesPerSector >= 128 && bpb.BytesPerSector <= 4096,
              "pBpb->BytesPerSector >=128 && pBpb->BytesPerSector <= 4096");

  vcb.IsFatVolume = decision.isFat;
  // No system reports free clusters here: the volume load counts them in the
  // volume bitmap.
  FillVcbGeometry(vcb, sector, decision.isFat);
  return volume;
}
