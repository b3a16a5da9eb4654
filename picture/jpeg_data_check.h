// Whether a JPEG's entropy-coded data decodes: the picture is decoded by
// libjpeg, scaled down eight times (every coefficient is still read, little
// is computed), from its first byte until the end-of-image marker. A picture
// whose data runs into bytes of something else (another picture's clusters,
// an overwritten stretch) fails at the first error or warning the decoder
// gives, which is where the data stops being sound.
#pragma once

#include <cstdint>
#include <string>

#include "picture/picture_bytes.h"

struct JpegDataCheck {
  enum class Verdict {
    Whole,      // decoded to the end-of-image marker
    Damaged,    // the decoder found the data wrong at `brokenAt`
    Unchecked,  // a kind of JPEG the decoder does not handle (12-bit samples, lossless), or one
                // that would need more memory than a check may use: the data is not judged
  };
  Verdict verdict = Verdict::Unchecked;
  uint64_t end = 0;       // Whole: the picture's length, just after its end-of-image marker
  uint64_t brokenAt = 0;  // Damaged: how far the decoder had read when it found the fault
  std::string reason;     // the decoder's message, for Damaged and Unchecked
};

// Decodes the picture whose first byte is at offset 0 of `bytes`, reading on
// through its window (the read position is left where the decoder stopped).
// An exception thrown while reading the source passes through.
JpegDataCheck CheckJpegData(PictureBytes& bytes);
