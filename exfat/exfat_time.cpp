/*
 * Converts exFAT stamps by way of the DOS date and time conversion, then shifts them through UTC
 * when the offset byte is valid.
 */
#include "exfat/exfat_time.h"

#include "exfat/exfat_layout.h"

int ExfatUtcOffsetMinutes(uint8_t utcOffset) {
  if (!(utcOffset & exfat::kUtcOffsetValid)) return 0;
  int steps = utcOffset & 0x7F;
  // Sign-extends 7 bits: 0xEC holds 108, which becomes -20 steps, or -300 minutes.
  if (steps & 0x40) steps -= 0x80;
  return steps * 15;
}

bool ExfatTimestampToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset, FILETIME& local) {
  FILETIME stamped;
  if (!DosDateTimeToFileTime(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp), stamped)) return false;
  uint64_t ticks = FileTimeToU64(stamped);
  if (tenMs < 200) ticks += uint64_t{tenMs} * (kFileTimeTicksPerSecond / 100);
  if (!(utcOffset & exfat::kUtcOffsetValid)) {
    local = U64ToFileTime(ticks);
    return true;
  }
  const int64_t offsetTicks = int64_t{ExfatUtcOffsetMinutes(utcOffset)} * 60 * static_cast<int64_t>(kFileTimeTicksPerSecond);
  // Subtracting the offset yields UTC: 12:00 at -300 minutes is 17:00 UTC.
  const FILETIME utc = U64ToFileTime(static_cast<uint64_t>(static_cast<int64_t>(ticks) - offsetTicks));
  return FileTimeToLocalFileTime(utc, local);
}
