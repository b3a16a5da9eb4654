// Whether a JPEG's entropy-coded data decodes: the picture is decoded by
// libjpeg, scaled down eight times (every coefficient is still read, little
// is computed), from its first byte until the end-of-image marker. A picture
// whose data runs into bytes of something else (another picture's clusters,
// an overwritten stretch) fails at the first error or warning the decoder
// gives, which is where the data stops being sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_bytes.h"

struct JpegDataCheck {
  enum class Verdict {
    Whole,      // decoded to the end-of-image marker
    Damaged,    // the decoder found the data wrong at `brokenAt`
    Unchecked,  // a kind of JPEG the decoder does not handle (12-bit samples, lossless), or one
                // that would need more memory than a check may use: the data is not judged
    Reached,    // the decoder read as far as it was asked to look (stopAt) without a fault
  };
  Verdict verdict = Verdict::Unchecked;
  uint64_t end = 0;       // Whole: the picture's length, just after its end-of-image marker
  uint64_t brokenAt = 0;  // Damaged: how far the decoder had read when it found the fault
  std::string reason;     // the decoder's message, for Damaged and Unchecked
  // Damaged: what kind of fault it was. AtMarker: the data met a marker that
  // does not belong there (the start of another file, bytes of no JPEG),
  // noticed where it lies. AfterLastRow: every row decoded and the data ran
  // on past where the picture should have ended: the fault lies anywhere
  // before. DataEnded: the source ended before the picture did. InData:
  // the decoder found codes that mean nothing, a little after where the data
  // went wrong.
  enum class Fault { InData, AtMarker, AfterLastRow, DataEnded };
  Fault fault = Fault::InData;
  // When asked for: how much each row of the picture (decoded eight times
  // smaller, grey) differs from the row above it, the mean of the absolute
  // differences of its samples (0 to 255), from the second row on.
  std::vector<float> rowChanges;
};

struct JpegCheckOptions {
  // Above 0: the check ends as Reached once the decoder has been handed the
  // bytes up to this offset without finding a fault (a quick look at whether
  // data decodes that far).
  uint64_t stopAt = 0;
  // Above 0: a picture whose rows all decoded but whose end-of-image marker
  // does not follow within this many bytes is Damaged there (instead of
  // being read on to the next marker).
  uint64_t trailingLimit = 0;
  bool rowChanges = false;  // fill JpegDataCheck::rowChanges
};

// Decodes the picture whose first byte is at offset 0 of `bytes`, reading on
// through its window (the read position is left where the decoder stopped).
// An exception thrown while reading the source passes through.
JpegDataCheck CheckJpegData(PictureBytes& bytes, const JpegCheckOptions& options = {});
