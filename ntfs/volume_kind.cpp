#include "ntfs/volume_kind.h"

#include "fat/fat_boot_sector.h"
#include "ntfs/ntfs_boot_sector.h"
#include "volume/boot_sector.h"

FileSystemDecision DecideFileSystem(ByteSpan s, bool alreadyRaw) {
  bool fat = IsFatBootSector(s);
  bool ntfs = IsNtfsBootSector(s);
  FileSystemDecision d;
  if (fat && ntfs) {
    if (alreadyRaw) d.messageId = 189;
    d.isFat = false;
  } else if (fat) {
    d.isFat = true;
  } else if (ntfs) {
    d.isFat = false;
  } else {
    if (alreadyRaw) d.messageId = 190;
    d.becomesRaw = true;
    d.isFat = !BootOemNameIs(s, "NTFS ", 5);
  }
  return d;
}

void FillVcbGeometry(VCB& vcb, ByteSpan s, bool isFat) {
  const BPB& bpb = *vcb.pBpb;
  vcb.VolumeSerialNumber = 0;
  vcb.NumberSectors = 0;
  vcb.TotalClusters = 0;
  vcb.FreeClusters = 0;
  vcb.BytesPerFileRecordSegment = 0;
  vcb.ClustersPerFileRecordSegment = 0;
  vcb.MftValidDataLength = 0;
  vcb.MftStartLcn = 0;
  vcb.Mft2StartLcn = 0;
  vcb.MftZoneStart = 0;
  vcb.MftZoneEnd = 0;

  vcb.BytesPerSector = bpb.BytesPerSector;
  vcb.BytesPerCluster = vcb.BytesPerSector * bpb.SectorsPerCluster;
  vcb.AllocationSupport = ComputeFatGeometry(bpb);

  if (isFat) {
    vcb.NumberSectors = TotalSectors(bpb);
    vcb.TotalClusters = FatDataClusters(bpb);
    vcb.VolumeSerialNumber = FatVolumeSerial(s);
    return;
  }
  vcb.BytesPerCluster = NtfsBytesPerCluster(vcb.BytesPerSector, bpb.SectorsPerCluster);
  FillNtfsGeometry(vcb, s);
}
