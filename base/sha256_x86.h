// SHA-256's block function on the processor's SHA instructions (x86-64 SHA
// extensions), for base/sha256.cpp. The same results as the portable code, some
// five times faster, where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

// True when this processor runs the SHA instructions (with SSE4.1 and SSSE3).
bool HaveX86ShaInstructions();

// Runs the compression function over `blocks` 64-byte blocks from `data` on
// `state` (a, b, ..., h). Only where HaveX86ShaInstructions().
void Sha256BlocksX86(uint32_t state[8], const uint8_t* data, size_t blocks);
