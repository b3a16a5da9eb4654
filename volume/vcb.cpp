/*
 * Creates the global control block on demand and tears it down again.
 */
#include "volume/vcb.h"

#include "volume/raw_io.h"

VCB* Vcb = nullptr;

void EnsureVcb() {
  if (!Vcb) Vcb = new VCB();
  if (!Vcb->pBpb) Vcb->pBpb = new BPB();
}

void DeleteVcb() {
  if (!Vcb) return;
  delete Vcb->pBpb;
  for (uint8_t*& b : Vcb->pLastUsedMftBuffer) {
    FreeBuffer(b);
    b = nullptr;
  }
  delete Vcb;
  // Null here lets a later EnsureVcb allocate afresh.
  Vcb = nullptr;
}
