/*
 * Carries the format answer into three request fields, and later from those fields into a loaded
 * VCB. RecordPreviousFormat compares the answer with the VCB's present exFAT flag, so it must run
 * before ReadAsPreviouslyFormatted changes that flag.
 */
#include "scan/previous_format.h"

#include "fat/fat_boot_sector.h"

FilesystemFormatAnswer PresetFormatAnswer(const VCB& vcb) {
  FilesystemFormatAnswer preset;
  preset.reformatted = 0;
  if (vcb.IsExfatVolume) preset.formatIndex = kFormatExfat;
  else if (!vcb.IsFatVolume) preset.formatIndex = kFormatNtfs;
  else preset.formatIndex = (vcb.pBpb && IsFat32(*vcb.pBpb)) ? kFormatFat32 : kFormatFat16;
  return preset;
}

void RecordPreviousFormat(ScanRequest& request, const VCB& vcb, const FilesystemFormatAnswer& answer) {
  request.previousFormatIsFat.reset();
  request.previousFormatIsExfat = false;
  request.bySector = false;
  // Without a value in previousFormatIsFat, the later read only marks the volume raw and keeps its
  // present geometry.
  if (answer.reformatted != 1) return;
  const bool exfat = answer.formatIndex == kFormatExfat;
  // exFAT counts as FAT too: answer 4 sets both flags, answer 3 neither.
  request.previousFormatIsFat = answer.formatIndex != kFormatNtfs;
  request.previousFormatIsExfat = exfat;
  request.bySector = exfat != vcb.IsExfatVolume;
}

void ReadAsPreviouslyFormatted(VCB& vcb, const ScanRequest& request, int64_t deviceBytes) {
  vcb.IsRawVolume = true;
  if (!request.previousFormatIsFat) return;
  if (!request.bySector) {
    vcb.IsFatVolume = *request.previousFormatIsFat;
    vcb.IsExfatVolume = vcb.IsExfatVolume && request.previousFormatIsExfat;
    return;
  }
  // Sector n at byte n x sector size, numbered as NTFS numbers its clusters;
  // no record size, no FAT.
  vcb.IsFatVolume = false;
  vcb.IsExfatVolume = false;
  vcb.BytesPerCluster = vcb.BytesPerSector;
  vcb.BytesPerFileRecordSegment = 0;
  vcb.ClustersPerFileRecordSegment = 0;
  vcb.AllocationSupport.FileAreaLbo = 0;
  // A partial last sector is dropped: 1,000,000 bytes in 512-byte sectors give 1953 clusters.
  vcb.TotalClusters = vcb.BytesPerSector && deviceBytes > 0 ? deviceBytes / vcb.BytesPerSector : 0;
}
