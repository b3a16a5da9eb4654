// The state of the scan or recovery under way: the drives, which volume it
// works on and whether it is loaded, the cancel flag, the status text, how
// the last scan ended, and the picture rescue's tools. The scan driver and recovery set it
// up for each operation; the scans and the add routine read it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "scan/picture_claims.h"
#include "scan/picture_steps.h"
#include "volume/volume_identity.h"

class DriveTable;
class PictureAnalyzer;
class ThumbnailMaker;
class VolumeSession;

// How the last ScanDrives ended: Failed when a one-drive scan stopped with one of
// the messages 170 to 173 or its volume could not be loaded; Cancelled when the
// user stopped it (or quit); Completed otherwise.
enum class ScanOutcome { Completed, Cancelled, Failed };

struct OperationContext {
  OperationContext();
  ~OperationContext();
  OperationContext(const OperationContext&) = delete;
  OperationContext& operator=(const OperationContext&) = delete;

  // The drives the program knows (it owns the table); the scans and the
  // recovery load their volumes from it. Null: no drive is known.
  const DriveTable* drives = nullptr;
  // Root path of the volume being scanned or recovered from: letter, ':' and
  // '\' ("D:\"). Recovery sets it to the entry's drive before it loads.
  std::string currentRootPath = "C:\\";
  // The loaded volume (LoadVolume into it, FreeVolume out of it); null when
  // none is loaded.
  std::unique_ptr<VolumeSession> loadedVolume;
  // DefragInProgress means: a volume is loaded (the name is an old one; it
  // has nothing to do with defragmenting), so no second load starts.
  bool DefragInProgress() const { return loadedVolume != nullptr; }
  // Set by the wait dialog's Cancel button, by a quit request seen by a pump,
  // and by the NTFS scan when adding an entry fails; the scans test it and stop.
  bool scanCancelled = false;
  // The text of the main frame's first status-bar pane while a scan runs.
  std::string statusText;
  // How the last ScanDrives ended.
  ScanOutcome lastScanOutcome = ScanOutcome::Completed;
  // Files the last scan left out because they lie in temporary locations
  // (skipTempFiles), so that the user can be told they exist.
  uint64_t hiddenTemporaryFiles = 0;
  // Sectors the last scan could not read (unreadable, or skipped in a dead
  // run): the list lacks what they held.
  int64_t unreadableSectors = 0;
  // The volume each drive letter of the list's entries stood for, as the scan
  // loaded it (or as a saved scan recorded it). Recovery reads an entry only
  // from a volume of the same identity: another medium in the drive, or an
  // image that is not the one scanned, is refused.
  std::map<char, VolumeIdentity> listedVolumes;

  // ---- Picture rescue ----
  // The one picture analyzer, made by the first picture that needs it and
  // kept for the next scans (its buffer is reused).
  std::unique_ptr<PictureAnalyzer> pictureAnalyzer;
  // Makes the thumbnails in the thumbnail style (listStyle 0); null when no
  // decoder is available (every entry shows the placeholder).
  ThumbnailMaker* thumbnails = nullptr;
  // The picture steps AddFoundFile runs for picture rescue; empty: the
  // analyzer's (RunPictureSteps).
  PictureSteps pictureSteps;
  // The clusters of the pictures the cluster walk of the volume has found
  // whole so far (the walk empties it when it starts).
  PictureClaims pictureClaims;
};

// Sets context.statusText and tells the user interface.
void SetStatusText(OperationContext& context, const std::string& text);
