// Fuzzes the analyzer's measuring of Fujifilm RAF files (see picture_measure_fuzz.h).
#include "picture_measure_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzMeasure(ContentRaf, data, size); }
