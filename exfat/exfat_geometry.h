// The Vcb of an exFAT volume: its geometry in the fields every reader of
// clusters uses (cluster 2 at AllocationSupport.FileAreaLbo, 32-bit FAT
// entries, TotalClusters the cluster count) and the rest in vcb.Exfat.
#pragma once

#include "volume/vcb.h"

// Fills `vcb` from the boot region's geometry `g` and marks the volume exFAT
// (IsExfatVolume and IsFatVolume). Clears the NTFS geometry.
void FillExfatVcb(VCB& vcb, const EXFAT_GEOMETRY& g);

// The sector of the FAT the volume uses: the second when the volume flags say
// it is the active one and there are two.
uint64_t ExfatActiveFatSector(const EXFAT_GEOMETRY& g);
