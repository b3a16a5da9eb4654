#include "volume/vcb.h"

#include "volume/raw_io.h"

VCB* Vcb = nullptr;

void EnsureVcb() {
  if (!Vcb) Vcb = new VCB();
  if (!Vcb->pBpb) Vcb->pBpb = new BPB();
  if (!Vcb->pSystemRecordBuffer) Vcb->pSystemRecordBuffer = new uint8_t[kSystemRecordBufferSize]();
}

void DeleteVcb() {
  if (!Vcb) return;
  delete Vcb->pBpb;
  delete[] Vcb->pSystemRecordBuffer;
  for (uint8_t*& b : Vcb->pLastUsedMftBuffer) {
    FreeBuffer(b);
    b = nullptr;
  }
  delete Vcb;
  Vcb = nullptr;
}
