#include "recover/recovery_volume.h"

#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/orvane_doc.h"
#include "volume/vcb.h"

namespace {

void SetRootLetter(COrvaneDoc& document, char letter) {
  if (document.currentRootPath.empty()) document.currentRootPath = "C:\\";
  document.currentRootPath[0] = letter;
}

// A volume reloaded for recovery is read the way the scan read it: after a
// cluster scan or picture rescue without relying on its file system, and as
// the file system the user said it had before it was formatted anew.
void ReadVolumeAsScanned(COrvaneDoc& document) {
  const bool clusterOrPicture =
      document.scanMethod == ScanMethod::ClusterScan || document.scanMethod == ScanMethod::PictureRescue;
  if (!clusterOrPicture || !document.loadedVolume) return;
  VCB& vcb = *document.loadedVolume->Vcb;
  vcb.IsRawVolume = true;
  if (document.previousFormatIsFat) vcb.IsFatVolume = *document.previousFormatIsFat;
}

}  // namespace

bool RecoveryVolume::Load(char letter) {
  Free();
  // The drive the entry was found on, never one read back from its directory text.
  SetRootLetter(document_, letter);
  if (!LoadVolume(document_.loadedVolume, SourceOfRoot(document_, document_.currentRootPath))) return false;
  ReadVolumeAsScanned(document_);
  return true;
}

bool RecoveryVolume::Use(char letter) {
  const VolumeSession* loaded = document_.loadedVolume.get();
  if (loaded && loaded->Vcb->RootPath[0] == letter) {
    SetRootLetter(document_, letter);
    return true;
  }
  return Load(letter);
}

void RecoveryVolume::Free() {
  if (document_.loadedVolume) FreeVolume(document_.loadedVolume);
}
