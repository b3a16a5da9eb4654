/*
 * Starts a volume's caches out empty and, on destruction, hands the volume's read state to the
 * read memory before the caches are emptied and the handle is closed.
 */
#include "ntfs/volume_session.h"

#include "volume/source_read_memory.h"
#include "volume/system_services.h"
#include "volume/volume_identity.h"

VolumeSession::VolumeSession() : Vcb(std::make_unique<VCB>()) {
  for (int i = 0; i < kLast10Slots; ++i) {
    last10mftnum[i] = -1;
    last10dirnum[i] = -1;
  }
}

VolumeSession::~VolumeSession() {
  if (Vcb->readMemory && Vcb->pReadState) {
    // Destructors are noexcept, so an exception leaving this one would end the program.
    try {
      Vcb->readMemory->Remember(IdentityOf(*Vcb), *Vcb->pReadState);
    } catch (...) {
      // Not kept (no memory for it): the next load of the volume reads its unreadable sectors once more.
    }
  }
  EmptyRecordCaches();
  if (Vcb->hVolume != 0 && Vcb->hVolume != INVALID_HANDLE_VALUE) CloseHandle(Vcb->hVolume);
}

void VolumeSession::EmptyRecordCaches() {
  for (MftRecordPtr& p : mftrecptr) p.reset();
  for (int i = 0; i < kLast10Slots; ++i) {
    last10mftptr[i].reset();
    last10mftnum[i] = -1;
    last10dirptr[i].reset();
    last10dirnum[i] = -1;
  }
  mftextptr.reset();
  mftBatch.Release();
  lastUnit = DecompressedUnit();
}
