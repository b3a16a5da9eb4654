#include "recover/recovery_volume.h"

#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/orvane_doc.h"
#include "scan/previous_format.h"
#include "volume/device_bytes.h"
#include "ui/user_interface.h"
#include "scan/scan_driver.h"
#include "volume/vcb.h"

namespace {

void SetRootLetter(COrvaneDoc& document, char letter) {
  if (document.operation.currentRootPath.empty()) document.operation.currentRootPath = "C:\\";
  document.operation.currentRootPath[0] = letter;
}

// A volume reloaded for recovery is read the way the scan read it: after a
// cluster scan or picture rescue without relying on its file system, and as
// the file system the user said it had before it was formatted anew.
void ReadVolumeAsScanned(COrvaneDoc& document) {
  const ScanMethod method = document.request.scanMethod;
  const bool clusterOrPicture = method == ScanMethod::ClusterScan || method == ScanMethod::PictureRescue;
  if (!clusterOrPicture || !document.operation.loadedVolume) return;
  VCB& vcb = *document.operation.loadedVolume->Vcb;
  ReadAsPreviouslyFormatted(vcb, document.request, VolumeDeviceBytes(vcb.hVolume));
}

}  // namespace

bool RecoveryVolume::Load(char letter, int* error) {
  Free();
  // The drive the entry was found on, never one read back from its directory text.
  SetRootLetter(document_, letter);
  OperationContext& operation = document_.operation;
  if (!LoadVolumeToScan(document_, operation.currentRootPath, error)) return false;
  // The entries' clusters are of the volume they were found on, never of another.
  const auto listed = operation.listedVolumes.find(letter);
  const VolumeIdentity found = IdentityOf(*operation.loadedVolume->Vcb);
  if (listed != operation.listedVolumes.end() && !(found == listed->second)) {
    Free();
    if (error) *error = 0;
    AppMessageBox(MSG_VOLUME_MISMATCH,
                  VolumeMismatchText(letter, listed->second, found), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    return false;
  }
  ReadVolumeAsScanned(document_);
  return true;
}

bool RecoveryVolume::Use(char letter, int* error) {
  const VolumeSession* loaded = document_.operation.loadedVolume.get();
  if (loaded && loaded->Vcb->RootPath[0] == letter) {
    SetRootLetter(document_, letter);
    return true;
  }
  return Load(letter, error);
}

void RecoveryVolume::Free() {
  if (document_.operation.loadedVolume) FreeVolume(document_.operation.loadedVolume);
}

std::string VolumeMismatchText(char letter, const VolumeIdentity& listed, const VolumeIdentity& found) {
  return std::string("Drive ") + letter + ": holds another volume than the one the files were found on, so no file "
         "is recovered from it.\n\nFound on: " + listed.Describe() + "\nIn the drive now: " + found.Describe();
}
