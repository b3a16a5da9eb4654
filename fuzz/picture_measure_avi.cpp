// Fuzzes the analyzer's measuring of AVI files (see picture_measure_fuzz.h).
#include "picture_measure_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzMeasure(ContentAvi, data, size); }
