#include "scan/thumbnail_reload.h"

#include <exception>

#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "picture/extent_picture_source.h"
#include "picture/picture_analyzer.h"
#include "scan/picture_claims.h"
#include "picture/thumbnail_maker.h"
#include "scan/orvane_doc.h"
#include "scan/picture_volume_source.h"
#include "ui/user_interface.h"
#include "volume/vcb.h"
#include "scan/previous_format.h"
#include "volume/device_bytes.h"

namespace {

// While it lives every box is answered silently with its default: a picture
// read again for the screen is no reason to ask the user anything.
class SilentUser {
 public:
  SilentUser() : previous_(SetUserInterface(nullptr)) {}
  ~SilentUser() { SetUserInterface(previous_); }
  SilentUser(const SilentUser&) = delete;
  SilentUser& operator=(const SilentUser&) = delete;

 private:
  UserInterface* previous_;
};

}  // namespace

ThumbnailReload::ThumbnailReload(const COrvaneDoc& doc) : doc_(doc) {}

ThumbnailReload::~ThumbnailReload() { Release(); }

void ThumbnailReload::Release() {
  if (volume_) FreeVolume(volume_);
  letter_ = 0;
}

bool ThumbnailReload::Remake(int32_t itemNum, ThumbnailMaker& maker) {
  const FoundFileList& list = doc_.foundFileList;
  if (itemNum < 0 || static_cast<size_t>(itemNum) >= list.size()) return false;
  const size_t i = static_cast<size_t>(itemNum);
  const char letter = list.driveArray[i];
  SilentUser silent;
  try {
    if (!volume_ || letter != letter_) {
      Release();
      std::string root = "C:\\";
      root[0] = letter;
      if (!LoadVolume(volume_, SourceOfRoot(doc_, root))) return false;
      letter_ = letter;
      // Read as the scan read it: the clusters as they lie, with the file
      // system the user said the volume had.
      VCB& vcb = *volume_->Vcb;
      ReadAsPreviouslyFormatted(vcb, doc_.request, VolumeDeviceBytes(vcb.hVolume));
    }
    if (!analyzer_) analyzer_ = std::make_unique<PictureAnalyzer>();
    const VolumeExtents* extents = list.ExtentsOf(i);
    if (extents && list.mftNumArray[i] <= 0 && list.mftClusterArray[i] <= 0) {
      // A picture found in pieces: from exactly those.
      static const PictureClaims kNone;
      std::unique_ptr<VolumeClusters> clusters = OpenJoinClusters(*volume_, nullptr, kNone);
      if (!clusters) return false;
      auto source = std::make_unique<ExtentPictureSource>(*clusters, *extents, -1);
      analyzer_->analyze(std::move(source), list.firstClusterArray[i], std::move(clusters));
    } else {
      std::unique_ptr<PictureSource> source = OpenVolumePictureSource(
          *volume_, list.firstClusterArray[i], list.mftNumArray[i], list.mftClusterArray[i]);
      if (!source) return false;
      analyzer_->analyze(std::move(source), list.firstClusterArray[i]);
    }
    maker.MakeThumbnail(*analyzer_, itemNum);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
