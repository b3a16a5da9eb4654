// Fuzzes the analyzer's measuring of ISO base media files (HEIC, HEIF, AVIF,
// CR3, MP4, MOV, 3GP: the box walk, the movie and track headers, the HEIF
// items and properties, Canon's metadata boxes); the selector's high bits
// pick the brand (see picture_measure_fuzz.h); 0xC? is an old QuickTime
// movie, without an ftyp box.
#include "picture_measure_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr ContentKind kKinds[] = {ContentHeic, ContentHeif, ContentAvif, ContentCr3,
                                           ContentMp4,  ContentMov,  Content3gp};
  return FuzzMeasure(kKinds[(data[0] >> 4) % std::size(kKinds)], data, size);
}
