/*
 * Condenses an open volume into a comparable identity and converts its serial number to hex text
 * and back. SerialText picks its width by the name FileSystemName gave, so both must spell "NTFS"
 * alike. Parsing yields the number alone, not the width.
 */
#include "volume/volume_identity.h"

#include <cstdio>

#include "volume/vcb.h"

std::string FileSystemName(const VCB& vcb) {
  // Tested first because an exFAT volume has IsFatVolume set too.
  if (vcb.IsExfatVolume) return "exFAT";
  if (!vcb.IsFatVolume) return "NTFS";
  return "FAT" + std::to_string(vcb.AllocationSupport.FatEntryBits);
}

VolumeIdentity IdentityOf(const VCB& vcb) {
  VolumeIdentity identity;
  identity.fileSystem = FileSystemName(vcb);
  identity.serial = static_cast<uint64_t>(vcb.VolumeSerialNumber);
  identity.bytesPerSector = vcb.BytesPerSector;
  identity.sectors = vcb.NumberSectors;
  identity.bytesPerCluster = vcb.BytesPerCluster;
  return identity;
}

std::string SerialText(const VolumeIdentity& identity) {
  char text[24];
  // %08llX is a minimum width: a larger serial would print 9 to 16 digits, and ParseSerialText
  // takes just 8 or 16.
  if (identity.fileSystem == "NTFS" || identity.serial > UINT32_MAX)
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(identity.serial));
  else
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(identity.serial));
  return text;
}

bool ParseSerialText(const std::string& text, uint64_t* serial) {
  if (text.size() != 8 && text.size() != 16) return false;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    // At most 16 digits of 4 bits fit the 64 exactly; "1A" ends as 1 << 4 | 10 = 26. `*serial`
    // stays untouched on failure.
    value = value << 4 | digit;
  }
  *serial = value;
  return true;
}

std::string VolumeIdentity::Describe() const {
  return fileSystem + ", serial " + SerialText(*this) + ", " + std::to_string(sectors) + " sectors of " +
         std::to_string(bytesPerSector) + " bytes, " + std::to_string(bytesPerCluster) + "-byte clusters";
}
