// Fuzzes LZNT1 decompression; the first byte picks the output size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const size_t kOutputSizes[] = {0, 1, 100, 4095, 4096, 4097, 8192, 65536};
  std::vector<uint8_t> output(kOutputSizes[data[0] % 8]);
  Lznt1Result r = DecompressLznt1(output, ByteSpan(data + 1, size - 1));
  if (r.status == Lznt1Status::Ok && r.outputSize > output.size()) __builtin_trap();
  return 0;
}
