// quorvel-cli info SOURCE: loads the volume and prints its geometry, one
// "key: value" line each, then frees it.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "ntfs/volume_load.h"
#include "volume/vcb.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

std::string FileSystemName() {
  if (!Vcb->IsFatVolume) return "NTFS";
  return "FAT" + std::to_string(Vcb->AllocationSupport.FatEntryBits);
}

void PrintLine(const char* key, int64_t value) { std::printf("%s: %" PRId64 "\n", key, value); }

// The lines of the loaded volume.
void PrintVolume() {
  std::printf("filesystem: %s\n", FileSystemName().c_str());
  PrintLine("bytes_per_sector", Vcb->BytesPerSector);
  PrintLine("bytes_per_cluster", Vcb->BytesPerCluster);
  PrintLine("total_clusters", Vcb->TotalClusters);
  PrintLine("free_clusters", Vcb->FreeClusters);
  if (!Vcb->IsFatVolume) {
    PrintLine("mft_start_cluster", Vcb->MftStartLcn);
    PrintLine("mft_record_size", Vcb->BytesPerFileRecordSegment);
    PrintLine("mft_records", mftbitmapptr.bitCount);
    PrintLine("mft_records_in_use", static_cast<int64_t>(mftbitmapptr.CountSet()));
    return;
  }
  const BPB& bpb = *Vcb->pBpb;
  PrintLine("fat_sectors", bpb.SectorsPerFat ? bpb.SectorsPerFat : bpb.Fat32SectorsPerFat);
  PrintLine("first_data_sector", Vcb->BytesPerSector ? Vcb->AllocationSupport.FileAreaLbo / Vcb->BytesPerSector : 0);
  if (Vcb->AllocationSupport.FatEntryBits == 32) PrintLine("root_cluster", bpb.Fat32RootCluster);
}

}  // namespace

int RunInfo(const CliArgs& args) {
  const std::string root = std::string(1, static_cast<char>(args.driveLetter)) + ":\\";
  HANDLE volume = INVALID_HANDLE_VALUE;
  try {
    volume = LoadVolume(root);
    if (volume == 0 || volume == INVALID_HANDLE_VALUE) return kExitFailed;
    PrintVolume();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-cli: %s\n", e.what());
    // A load that stopped half-way still holds what it got so far.
    if (Vcb || DefragInProgress) FreeVolume(Vcb ? Vcb->hVolume : INVALID_HANDLE_VALUE);
    return kExitFailed;
  }
  FreeVolume(volume);
  return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
}
