// What tells one volume from another: its file system, serial number and
// geometry, as its boot sector gives them. A saved scan names the volume it
// was made of this way, and recovery refuses a volume that does not match.
#pragma once

#include <cstdint>
#include <string>

struct VCB;

struct VolumeIdentity {
  std::string fileSystem;      // "NTFS", "FAT12", "FAT16", "FAT32", "exFAT"
  uint64_t serial = 0;         // the boot sector's serial number (FAT: 32 bits; 0 when it has none)
  uint32_t bytesPerSector = 0;
  int64_t sectors = 0;         // the sectors the boot sector describes
  uint32_t bytesPerCluster = 0;

  bool operator==(const VolumeIdentity&) const = default;
  // "NTFS, serial 1A2B3C4D5E6F7788, 2097152 sectors of 512 bytes, 4096-byte clusters"
  std::string Describe() const;
};

// The file system's name as the volume was opened: "NTFS", or "FAT" and its entry width.
std::string FileSystemName(const VCB& vcb);

// The identity of the loaded volume `vcb`.
VolumeIdentity IdentityOf(const VCB& vcb);

// The serial number as the saved scan writes it: 16 upper-case hex digits for
// NTFS's 64 bits, 8 for FAT's 32.
std::string SerialText(const VolumeIdentity& identity);
// The serial number of SerialText's form (8 or 16 hex digits, either case); false for anything else.
bool ParseSerialText(const std::string& text, uint64_t* serial);
