// quorvel-cli info SOURCE: loads the volume and prints its geometry, one
// "key: value" line each, then frees it. A source that holds a partition
// table gets a section for each of its drives, as `drives SOURCE` lists them
// (each partition, then the space outside them), each beginning with a
// "drive:" line; a source without any volume of ours gets the one message a
// scan gives.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/no_volume.h"
#include "ui/message_id.h"
#include "ui/user_interface.h"
#include "volume/drive_details.h"
#include "volume/drive_table.h"
#include "volume/vcb.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// IsFatVolume is tested first because exFAT volumes carry it too; only then does IsExfatVolume
// tell them from the FAT kinds, whose name takes the entry width, so 32 bits gives "FAT32".
std::string FileSystemName(const VCB& vcb) {
  if (!vcb.IsFatVolume) return "NTFS";
  if (vcb.IsExfatVolume) return "exFAT";
  return "FAT" + std::to_string(vcb.AllocationSupport.FatEntryBits);
}

void PrintLine(const char* key, int64_t value) { std::printf("%s: %" PRId64 "\n", key, value); }

// The lines of the loaded volume.
void PrintVolume(const VolumeSession& session) {
  const VCB* Vcb = session.Vcb.get();
  std::printf("filesystem: %s\n", FileSystemName(*Vcb).c_str());
  PrintLine("bytes_per_sector", Vcb->BytesPerSector);
  PrintLine("bytes_per_cluster", Vcb->BytesPerCluster);
  PrintLine("total_clusters", Vcb->TotalClusters);
  PrintLine("free_clusters", Vcb->FreeClusters);
  // NTFS ends here, since the lines below read exFAT or BPB fields. The MFT bitmap has one bit a
  // record: its length is the record count, its set bits the records in use.
  if (!Vcb->IsFatVolume) {
    PrintLine("mft_start_cluster", Vcb->MftStartLcn);
    PrintLine("mft_record_size", Vcb->BytesPerFileRecordSegment);
    PrintLine("mft_records", session.mftbitmapptr.bitCount);
    PrintLine("mft_records_in_use", static_cast<int64_t>(session.mftbitmapptr.CountSet()));
    return;
  }
  if (Vcb->IsExfatVolume) {
    const EXFAT_GEOMETRY& g = Vcb->Exfat;
    PrintLine("fat_sectors", g.FatLength);
    PrintLine("fat_offset_sector", g.FatOffset);
    PrintLine("fats", g.NumberOfFats);
    PrintLine("first_data_sector", g.ClusterHeapOffset);
    PrintLine("root_cluster", g.RootCluster);
    PrintLine("bitmap_cluster", g.BitmapCluster);
    PrintLine("bitmap_bytes", static_cast<int64_t>(g.BitmapLength));
    PrintLine("volume_sectors", static_cast<int64_t>(g.VolumeLength));
    // Padded to eight hex digits, so 0x1A2B prints as 00001A2B.
    std::printf("volume_serial: %08X\n", static_cast<unsigned>(g.VolumeSerial));
    std::printf("boot_region: %s\n", g.BackupBootRegionUsed ? "backup" : "main");
    return;
  }
  const BPB& bpb = *Vcb->pBpb;
  // FAT32 leaves the 16-bit sectors-per-FAT field zero and keeps the count in its own 32-bit
  // field.
  PrintLine("fat_sectors", bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat);
  // FileAreaLbo is a byte offset: 1048576 with 512-byte sectors gives sector 2048. A zero sector
  // size prints 0 instead of dividing by it.
  PrintLine("first_data_sector", Vcb->BytesPerSector ? Vcb->AllocationSupport.FileAreaLbo / Vcb->BytesPerSector : 0);
  // FAT12 and FAT16 keep the root directory in a fixed area before the data, so only FAT32 has a
  // root cluster.
  if (Vcb->AllocationSupport.FatEntryBits == 32) PrintLine("root_cluster", bpb.Fat32RootCluster);
}

// Loads drive `letter` and prints its lines; false when it could not be loaded.
bool PrintDrive(const DriveTable& drives, char letter) {
  // Declared outside the try so that the handler can still free a volume whose loading or printing
  // threw.
  std::unique_ptr<VolumeSession> volume;
  try {
    const VolumeSession* session = LoadVolume(volume, drives.Source(letter));
    if (!session) return false;
    PrintVolume(*session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-cli: %s\n", e.what());
    FreeVolume(volume);
    return false;
  }
  FreeVolume(volume);
  return true;
}

}  // namespace

int RunInfo(const CliArgs& args, const DriveTable& drives) {
  const char letter = static_cast<char>(args.driveLetter);
  std::vector<char> letters = args.sourceIsPath ? drives.LettersOfSource(args.source) : std::vector<char>();
  // Keeps the list non-empty, which the front() calls below rely on.
  if (letters.empty()) letters = {letter};
  bool anyVolume = false;
  for (char l : letters) anyVolume = anyVolume || DriveHoldsOurVolume(drives, l);
  // A letter missing from the table skips this message and reaches PrintDrive through the null
  // test below.
  if (!anyVolume && drives.Find(letters.front())) {
    AppMessageBox(MSG_NO_VOLUME_FOUND, NoVolumeText(drives, letters, args.source), MB_OK | MB_SETFOREGROUND);
    return kExitFailed;
  }
  const DriveEntry* only = drives.Find(letters.front());
  // A lone drive that is neither a partition nor unpartitioned space prints without a "drive:"
  // line.
  if (letters.size() == 1 && (!only || (only->partition == 0 && only->unpartitioned.empty())))
    return PrintDrive(drives, letters.front()) && std::fflush(stdout) == 0 ? kExitDone : kExitFailed;

  // A drive that fails to load doesn't stop the sections after it; it only changes the exit
  // status.
  bool failed = false;
  for (size_t i = 0; i < letters.size(); ++i) {
    const DriveEntry& drive = *drives.Find(letters[i]);
    if (i > 0) std::printf("\n");
    std::printf("drive: %c:\\ %s\n", drive.letter, DriveSourceText(drive).c_str());
    if (!drive.unpartitioned.empty()) {
      int64_t bytes = 0;
      // Stretches of 1048576 and 3145728 bytes print as 4194304 bytes in 2 stretches.
      for (const ByteStretch& stretch : drive.unpartitioned) bytes += stretch.length;
      PrintLine("unpartitioned_bytes", bytes);
      PrintLine("unpartitioned_stretches", static_cast<int64_t>(drive.unpartitioned.size()));
    } else if (!DriveHoldsOurVolume(drives, drive.letter)) {
      // A partition with another file system is named from the drive table without being loaded,
      // and doesn't count as a failure.
      std::printf("filesystem: %s\n", drive.fileSystem.empty() ? "RAW" : drive.fileSystem.c_str());
    } else if (!PrintDrive(drives, drive.letter)) {
      failed = true;
    }
  }
  // Output is buffered, so a full disk or closed pipe may show only at this flush.
  return !failed && std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}
