// exFAT timestamps: a DOS-style date and time with a 10 ms increment and an
// offset from UTC.
#pragma once

#include <cstdint>

#include "base/filetime.h"

// The local FILETIME of an exFAT timestamp. `tenMs` adds 0 to 199 units of
// 10 ms (a larger value is ignored). When `utcOffset` has its valid bit, the
// stamp is the writer's local time at that offset: it is turned into UTC and
// then into the machine's local time; otherwise it is taken as local time
// unchanged, as on FAT. False (nothing written) for an impossible date or time.
bool ExfatTimestampToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset, FILETIME& local);

// The offset from UTC in minutes of a UTC offset byte (15-minute steps, 7-bit
// signed), 0 when its valid bit is clear.
int ExfatUtcOffsetMinutes(uint8_t utcOffset);
