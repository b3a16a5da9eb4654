// Fuzzes the analyzer's measuring of the raw files of the TIFF family with
// signatures of their own (CR2, ORF, RW2); the selector's high bits pick the
// signature (see picture_measure_fuzz.h).
#include "picture_measure_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr ContentKind kKinds[] = {ContentCr2, ContentOrf, ContentRw2};
  return FuzzMeasure(kKinds[(data[0] >> 4) % std::size(kKinds)], data, size);
}
