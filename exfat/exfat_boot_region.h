// The exFAT boot region: the boot sector's recognition test, the boot
// checksum, and the choice between the main and the backup region. Pure
// functions over the bytes read from the volume's start.
#pragma once

#include <cstdint>

#include "base/le_reader.h"
#include "volume/vcb.h"

// True when `sector` (at least 512 bytes) is an exFAT boot sector whose
// geometry can be read: the name "EXFAT   ", the 53 bytes where FAT keeps its
// BPB all zero, sector shift 9 to 12, cluster shift at most 25 - sector shift,
// one or two FATs, FAT, heap and root inside the volume, the boot signature,
// and a heap offset whose byte offset fits 32 bits.
bool IsExfatBootSector(ByteSpan sector);

// The boot checksum of the first eleven sectors of `region` (sectors of
// `bytesPerSector` bytes), leaving out the volume flags and percent-in-use
// bytes of the boot sector. `region` must hold eleven sectors.
uint32_t ExfatBootChecksum(ByteSpan region, uint32_t bytesPerSector);

// True when sector 11 of `region` repeats the boot checksum of sectors 0 to
// 10; false when the region is shorter than twelve sectors.
bool ExfatBootChecksumMatches(ByteSpan region, uint32_t bytesPerSector);

// The geometry of the boot sector `sector` (IsExfatBootSector must hold).
EXFAT_GEOMETRY DecodeExfatBootSector(ByteSpan sector);

// Which boot region the volume is read with.
struct ExfatBootChoice {
  enum class Verdict {
    NotExfat,       // neither region holds an exFAT boot sector
    Main,           // the main region, its checksum matching
    Backup,         // the main region failed (test or checksum); the backup's matches
    ChecksumFailed, // a region passes the test but no checksum matches: the main one
                    // (else the backup) is used all the same
  };
  Verdict verdict = Verdict::NotExfat;
  EXFAT_GEOMETRY geometry;
  uint64_t bootSector = 0;  // sector of the boot sector used (0 or 12)
};

// Chooses the boot region from `start`, the bytes read from the volume's
// first byte (any length; 24 sectors of 4096 bytes cover every case). The
// backup region is looked for at sector 12 of each sector size 512 to 4096.
ExfatBootChoice ChooseExfatBootRegion(ByteSpan start);

// The bytes of the volume's start ChooseExfatBootRegion needs at most.
constexpr uint64_t kExfatBootBytesNeeded = 24 * 4096;
