// quorvel-cli info SOURCE: loads the volume and prints its geometry, one
// "key: value" line each, then frees it.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "volume/vcb.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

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
    std::printf("volume_serial: %08X\n", static_cast<unsigned>(g.VolumeSerial));
    std::printf("boot_region: %s\n", g.BackupBootRegionUsed ? "backup" : "main");
    return;
  }
  const BPB& bpb = *Vcb->pBpb;
  PrintLine("fat_sectors", bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat);
  PrintLine("first_data_sector", Vcb->BytesPerSector ? Vcb->AllocationSupport.FileAreaLbo / Vcb->BytesPerSector : 0);
  if (Vcb->AllocationSupport.FatEntryBits == 32) PrintLine("root_cluster", bpb.Fat32RootCluster);
}

}  // namespace

int RunInfo(const CliArgs& args, const DriveTable& drives) {
  std::unique_ptr<VolumeSession> volume;
  try {
    const VolumeSession* session = LoadVolume(volume, drives.Source(static_cast<char>(args.driveLetter)));
    if (!session) return kExitFailed;
    PrintVolume(*session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-cli: %s\n", e.what());
    FreeVolume(volume);
    return kExitFailed;
  }
  FreeVolume(volume);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}
