// The volume a recovery command reads, held for the command's length: loaded
// afresh when a file needs its drive, and freed when the scope ends, on every
// path (a return, a stop, an exception).
#pragma once

#include <string>

#include "volume/volume_identity.h"

class COrvaneDoc;

class RecoveryVolume {
 public:
  explicit RecoveryVolume(COrvaneDoc& document) : document_(document) {}
  ~RecoveryVolume() { Free(); }
  RecoveryVolume(const RecoveryVolume&) = delete;
  RecoveryVolume& operator=(const RecoveryVolume&) = delete;

  // Loads drive `letter` afresh (freeing any volume loaded before), read the
  // way the scan read it. A volume whose identity is not the one the list
  // recorded for the letter (document.operation.listedVolumes) is refused
  // with a box saying so (MSG_VOLUME_MISMATCH) and freed. False, with the volume-opening messages shown (and
  // the system's reason, if one, in `error` when given), when it cannot be loaded.
  bool Load(char letter, int* error = nullptr);
  // Keeps the loaded volume when it is drive `letter`'s, else loads it as Load does.
  bool Use(char letter, int* error = nullptr);
  // Frees the loaded volume, if any.
  void Free();

 private:
  COrvaneDoc& document_;
};

// The box's text when drive `letter` holds `found` instead of `listed`.
std::string VolumeMismatchText(char letter, const VolumeIdentity& listed, const VolumeIdentity& found);
