// The CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected, as the PNG
// standard computes it).
#pragma once

#include <cstdint>

#include "base/le_reader.h"

// The CRC-32 of `bytes`, continuing from `crc` (0 to start).
uint32_t PngCrc32(ByteSpan bytes, uint32_t crc = 0);

// The same, byte-table only (the reference the faster path is tested against).
uint32_t PngCrc32ByTable(ByteSpan bytes, uint32_t crc = 0);
