// Fuzzes the update-sequence fixups over records of any size and content.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/fixups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> record(data, data + size);
  ApplyFixups(record);
  return 0;
}
