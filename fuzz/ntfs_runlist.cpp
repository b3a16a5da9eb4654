// Fuzzes run-list decoding: the input is a non-resident attribute (header and
// run list); the first byte picks raw-volume decoding and the merge flag.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/runlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  ByteSpan attribute(data + 1, size - 1);
  size_t cursor = kRunListStart;
  Run run;
  size_t previous = 0;
  for (;;) {
    const RunStep step = DecodeRun(attribute, cursor, run, raw);
    if (step.status == RunStatus::Damaged && step.damage == 0) __builtin_trap();  // damage always says why
    if (step.status != RunStatus::Ok) break;
    if (cursor <= previous || cursor > attribute.size()) __builtin_trap();  // always moves forward, inside
    previous = cursor;
  }
  CountRuns(attribute, data[0] & 2, raw);
  int64_t total = 0, onDisk = 0;
  SumRunBytes(attribute, 4096, raw, total, onDisk);
  return 0;
}
