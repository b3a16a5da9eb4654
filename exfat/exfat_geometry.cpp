/*
 * Translates exFAT boot geometry into the volume fields that the FAT and cluster readers share.
 * Shifts become byte and sector counts, and NTFS fields are zeroed so that nothing from an earlier
 * volume remains.
 */
#include "exfat/exfat_geometry.h"

#include "exfat/exfat_layout.h"

void FillExfatVcb(VCB& vcb, const EXFAT_GEOMETRY& g) {
  const uint32_t bytesPerSector = 1u << g.BytesPerSectorShift;
  const uint32_t sectorsPerCluster = 1u << g.SectorsPerClusterShift;
  // Both flags are set, so code that must tell exFAT from FAT has to test IsExfatVolume.
  vcb.IsFatVolume = true;
  vcb.IsExfatVolume = true;
  vcb.Exfat = g;
  vcb.VolumeSerialNumber = g.VolumeSerial;
  vcb.NumberSectors = static_cast<int64_t>(g.VolumeLength);
  vcb.TotalClusters = g.ClusterCount;
  vcb.FreeClusters = 0;
  vcb.BytesPerSector = bytesPerSector;
  vcb.BytesPerCluster = bytesPerSector << g.SectorsPerClusterShift;
  vcb.BytesPerFileRecordSegment = 0;
  vcb.ClustersPerFileRecordSegment = 0;
  vcb.MftValidDataLength = 0;
  vcb.MftStartLcn = 0;
  vcb.Mft2StartLcn = 0;
  vcb.MftZoneStart = 0;
  vcb.MftZoneEnd = 0;

  // The BIOS parameter block's place is zero on exFAT: only what the FAT
  // readers share is set, the sector size and the cluster size when a byte holds it.
  BPB& bpb = *vcb.pBpb;
  // pBpb must already point to a BPB; its old contents are wiped first.
  bpb = BPB{};
  bpb.BytesPerSector = static_cast<uint16_t>(bytesPerSector);
  // 128 sectors is the largest power of two a byte holds. A cluster of 256 sectors stores 0 here,
  // and its size must come from BytesPerCluster.
  bpb.SectorsPerCluster = sectorsPerCluster <= 128 ? static_cast<uint8_t>(sectorsPerCluster) : 0;
  bpb.Fats = g.NumberOfFats;

  ALLOCATION_SUPPORT& a = vcb.AllocationSupport;
  a = ALLOCATION_SUPPORT{};
  a.FileAreaLbo = static_cast<uint32_t>(uint64_t{g.ClusterHeapOffset} << g.BytesPerSectorShift);
  a.NumberOfClusters = g.ClusterCount;
  a.FatEntryBits = 32;
  a.SectorShift = g.BytesPerSectorShift;
  a.ClusterShift = static_cast<uint8_t>(g.BytesPerSectorShift + g.SectorsPerClusterShift);
}

uint64_t ExfatActiveFatSector(const EXFAT_GEOMETRY& g) {
  // The active-FAT flag is ignored when there is only one FAT. With FatOffset 128 and FatLength
  // 64, the second starts at sector 192.
  const bool second = (g.VolumeFlags & exfat::kVolumeFlagActiveFat) && g.NumberOfFats == 2;
  return uint64_t{g.FatOffset} + (second ? g.FatLength : 0);
}
