// What the reader learnt of one source's unreadable sectors, kept from one
// load of its volume to the next: a recovery after a scan (each loads the
// volume anew) does not try again, once more each, the sectors the scan found
// unreadable, which on a dying device costs time and wear.
//
// The drive table gives each of its drives one; a load of the drive's volume
// starts from what the last load of the same volume learnt (its file system,
// serial number and geometry, VolumeIdentity). What was learnt of another
// volume (a card swapped in the same reader) is never used, and is forgotten
// when the new volume's is kept.
#pragma once

#include <mutex>

#include "volume/read_state.h"
#include "volume/volume_identity.h"

class SourceReadMemory {
 public:
  // Adds to `state`, the state of a new load of the volume `identity`, what
  // the loads of that volume before it learnt; nothing when they were of
  // another volume or none was kept.
  void Recall(const VolumeIdentity& identity, VolumeReadState& state) const;
  // Keeps what the load of the volume `identity` learnt (`state`), with
  // what was kept of the same volume before; it replaces what was kept of
  // another volume.
  void Remember(const VolumeIdentity& identity, const VolumeReadState& state);

 private:
  mutable std::mutex mutex_;
  bool kept_ = false;
  VolumeIdentity identity_;
  UnreadableSectors unreadable_;
  bool told_ = false;
};
