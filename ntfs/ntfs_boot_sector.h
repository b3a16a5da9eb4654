// The NTFS rules of the boot sector: its fields, the recognition test, and the
// geometry it gives the Vcb (record size, MFT and mirror start, serial
// number, MFT zone). Pure functions over the first 512 bytes of a volume.
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// NTFS boot-sector fields (offsets from the sector's start).
enum : unsigned {
  kNtfsNumberSectors = 0x28,   // 64-bit
  kNtfsMftStartLcn = 0x30,     // 64-bit
  kNtfsMft2StartLcn = 0x38,    // 64-bit
  kNtfsRecordSizeCode = 0x40,  // signed 8-bit: clusters, or -n for 2^n bytes
  kNtfsIndexSizeCode = 0x44,   // signed 8-bit, same coding
  kNtfsSerialNumber = 0x48,    // 64-bit
};

// The largest cluster NTFS is made with.
constexpr uint32_t kNtfsMaxClusterBytes = 2u << 20;

// Sectors per cluster from the boot sector's byte: the byte as it is below
// 0xF0 (1, 2, 4 ... 128 on a sound volume), from 0xF0 up a code for
// 2^(256 - byte) sectors (0xF8 is 256 sectors, 128 KiB clusters of 512-byte
// sectors).
uint32_t NtfsSectorsPerCluster(uint8_t byte);

// Bytes per cluster: bytes per sector times NtfsSectorsPerCluster, or 0 when
// a coded cluster size (byte 0xF0 and up) is larger than kNtfsMaxClusterBytes.
uint32_t NtfsBytesPerCluster(uint16_t bytesPerSector, uint8_t sectorsPerClusterByte);

// The recognition test. A span shorter than 512 bytes fails it.
bool IsNtfsBootSector(ByteSpan bootSector);

// True when `candidate`, read from the last `sectorBytes` bytes of a device,
// can stand in for sector 0: it passes the NTFS test and has `sectorBytes`
// bytes per sector (NTFS keeps its backup boot sector in the volume's last
// sector).
bool IsNtfsBackupBootSector(ByteSpan candidate, uint32_t sectorBytes);

// Fills the NTFS geometry of `vcb` from the boot sector: NumberSectors,
// MftStartLcn, Mft2StartLcn, VolumeSerialNumber, the record size and its
// clusters, TotalClusters and the MFT zone. BytesPerSector and
// BytesPerCluster are set already.
void FillNtfsGeometry(VCB& vcb, ByteSpan bootSector);
