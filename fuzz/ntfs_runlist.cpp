// Fuzzes run-list decoding: the input is a non-resident attribute (header and
// run list); the first byte picks raw-volume decoding and the merge flag.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/runlist.h"
#include "volume/vcb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  ByteSpan attribute(data + 1, size - 1);
  size_t cursor = kRunListStart;
  Run run;
  size_t previous = 0;
  while (DecodeRun(attribute, cursor, run, raw)) {
    if (cursor <= previous || cursor > attribute.size()) __builtin_trap();  // always moves forward, inside
    previous = cursor;
  }
  EnsureVcb();
  Vcb->IsRawVolume = raw;
  Vcb->BytesPerCluster = 4096;
  CountRuns(attribute, data[0] & 2);
  int64_t total = 0, onDisk = 0;
  SumRunBytes(attribute, total, onDisk);
  DeleteVcb();
  return 0;
}
