#include "scan/picture_steps.h"

#include <cstring>

#include "ntfs/volume_session.h"
#include "picture/camera_name.h"
#include "picture/picture_analyzer.h"
#include "scan/picture_volume_source.h"
#include "scan/cluster_reader.h"
#include "picture/thumbnail_maker.h"
#include "scan/exception_kind.h"
#include "scan/orvane_doc.h"
#include "scan/picture_start.h"
#include "scan/scan_driver.h"
#include "base/utf8_chars.h"
#include "ui/user_interface.h"
#include "volume/checks.h"

namespace {

// The names the picture step of the cluster walk gives ("?.jpg" ...), which a
// name found inside the picture replaces.
bool IsPlaceholderName(const std::string& name) { return name.empty() || IsPictureStartName(name); }

uint16_t Low16(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

bool IsZero(FILETIME t) { return t.dwHighDateTime == 0 && t.dwLowDateTime == 0; }

// Runs `step`; a damaged picture or a failure to read it makes the entry
// "Damaged". Aborts, faults and fatal volume errors go on to the driver.
template <class Step>
void Guarded(Condition& condition, MessageId outOfMemoryId, const char* outOfMemoryText, Step&& step) {
  try {
    step();
  } catch (...) {
    switch (ClassifyCaughtException().kind) {
      case ExceptionKind::FatalVolume:
      case ExceptionKind::Abort:
      case ExceptionKind::Fault:
      case ExceptionKind::SourceShrank:
      case ExceptionKind::Unknown:
        throw;
      case ExceptionKind::OutOfMemory:
        condition = Condition::Damaged;
        AppMessageBox(outOfMemoryId, outOfMemoryText, MB_OK | MB_SETFOREGROUND);
        break;
      case ExceptionKind::MalformedPicture:
      case ExceptionKind::Stopped:
      case ExceptionKind::Error:
        condition = Condition::Damaged;
        break;
    }
  }
}

// A picture found by its first cluster inside the cluster walk's batch is
// analysed from the walk's batches, which go on past the batch as far as the
// picture does (read once, for the walk too). A picture found by its bytes
// alone (no record, no size) may be found in pieces when its data breaks.
void Analyze(COrvaneDoc& doc, PictureAnalyzer& analyzer, const FoundFile& file, const ClusterBatchReader* batch) {
  if (!doc.operation.loadedVolume) {
    analyzer.analyze(nullptr);  // no volume: nothing to analyse, every result 0
    return;
  }
  VolumeSession& session = *doc.operation.loadedVolume;
  const bool byContent = file.mftNum <= 0 && file.mftCluster <= 0 && file.size == 0;
  const bool inWalk = batch && file.mftNum <= 0 && file.mftCluster <= 0 && !batch->InMemoryFrom(file.firstCluster).empty();
  if (!inWalk && !byContent) {
    analyzer.analyze(session, file.firstCluster, file.mftNum, file.mftCluster);
    return;
  }
  std::unique_ptr<PictureSource> source = inWalk ? OpenWalkPictureSource(session, *batch, file.firstCluster)
                                                 : OpenVolumePictureSource(session, file.firstCluster, -1, -1);
  if (!source) {
    analyzer.analyze(nullptr, file.firstCluster);
    return;
  }
  analyzer.analyze(std::move(source), file.firstCluster,
                   byContent ? OpenJoinClusters(session, batch, doc.operation.pictureClaims) : nullptr);
}

// A picture found whole by its bytes alone: its clusters are no other picture's.
void ClaimClusters(COrvaneDoc& doc, const FoundFile& file) {
  if (file.mftNum > 0 || file.mftCluster > 0 || file.firstCluster <= 0 || file.size == 0) return;
  if (file.condition == Condition::Damaged || file.condition == Condition::Hopeless || !doc.operation.loadedVolume)
    return;
  if (!file.extents.empty()) {
    doc.operation.pictureClaims.Claim(file.extents);
    return;
  }
  const uint32_t bytesPerCluster = doc.operation.loadedVolume->Vcb->BytesPerCluster;
  if (bytesPerCluster == 0) return;
  doc.operation.pictureClaims.Claim(file.firstCluster, file.size / bytesPerCluster + (file.size % bytesPerCluster != 0));
}

}  // namespace

void RunPictureSteps(COrvaneDoc& doc, ListObserver*, PictureStepFacts& facts) {
  if (!doc.operation.pictureAnalyzer) doc.operation.pictureAnalyzer = std::make_unique<PictureAnalyzer>();
  PictureAnalyzer& analyzer = *doc.operation.pictureAnalyzer;
  FoundFile& file = facts.file;

  Guarded(file.condition, MSG_PICTURE_OUT_OF_MEMORY, "std::bad_alloc", [&] { Analyze(doc, analyzer, file, facts.walkBatch); });
  const PictureInfo& info = analyzer.info();
  if (info.notAPicture && IsPictureStartName(file.name) && file.mftNum <= 0 && file.mftCluster <= 0) {
    facts.notAPicture = true;
    return;
  }
  if (file.condition == Condition::Damaged) file.damagedAt = info.damagedAt;

  if (file.size == 0) {
    file.size = info.pictureLength;
    if (file.size == 0) file.condition = Condition::Hopeless;
    // Found in pieces: recovery reads exactly them.
    if (file.size != 0 && !info.extents.empty()) file.extents = info.extents;
  }
  if (IsPlaceholderName(file.name)) {
    // The analysis may know the kind better than the first bytes did (a
    // TIFF start that is a camera's NEF or DNG).
    const std::string byKind = PictureStartName(info.kind);
    if (!file.name.empty() && !byKind.empty()) file.name = byKind;
    if (!info.pictureName.empty()) file.name = info.pictureName;
  }
  facts.width = Low16(info.width);
  facts.height = Low16(info.height);
  if (IsZero(file.lastWrite)) file.lastWrite = info.pictureTime;
  facts.taken = FileTimeToU64(info.taken);
  facts.camera = CameraName(info.make, info.model);
  ClaimClusters(doc, file);

  if (facts.listStyle != 0 || !doc.operation.thumbnails) return;
  Guarded(file.condition, MSG_THUMBNAIL_OUT_OF_MEMORY, "GetThumbnail std::bad_alloc", [&] {
    const ThumbnailResult thumbnail =
        doc.operation.thumbnails->MakeThumbnail(analyzer, static_cast<int32_t>(doc.foundFileList.size()));
    facts.thumbIndex = thumbnail.index;
    if (facts.width == 0) facts.width = Low16(thumbnail.width);
    if (facts.height == 0) facts.height = Low16(thumbnail.height);
  });
}

bool RejoinDamagedPictures(COrvaneDoc& doc, ListObserver* listControl, size_t firstItem) {
  if (!doc.operation.loadedVolume) return true;
  VolumeSession& session = *doc.operation.loadedVolume;
  FoundFileList& list = doc.foundFileList;
  const char drive = session.Vcb->RootPath[0];
  for (size_t i = firstItem; i < list.size(); ++i) {
    if (list.conditionArray[i] != Condition::Damaged || list.pictureDamagedAtArray[i] == 0 || list.ExtentsOf(i) ||
        list.mftNumArray[i] > 0 || list.mftClusterArray[i] > 0 || list.firstClusterArray[i] <= 0 ||
        list.driveArray[i] != drive || !EqualsIgnoringAsciiCase(Utf8Tail(list.fileNameArray[i], 4), ".jpg"))
      continue;
    if (PumpMessages(doc) || doc.operation.scanCancelled) return false;
    if (!doc.operation.pictureAnalyzer) doc.operation.pictureAnalyzer = std::make_unique<PictureAnalyzer>();
    PictureAnalyzer& analyzer = *doc.operation.pictureAnalyzer;
    const int32_t first = list.firstClusterArray[i];
    Condition condition = Condition::Good;
    Guarded(condition, MSG_PICTURE_OUT_OF_MEMORY, "std::bad_alloc", [&] {
      std::unique_ptr<PictureSource> source = OpenVolumePictureSource(session, first, -1, -1);
      if (source)
        analyzer.analyze(std::move(source), first, OpenJoinClusters(session, nullptr, doc.operation.pictureClaims));
    });
    const PictureInfo& info = analyzer.info();
    if (condition != Condition::Good || info.extents.empty() || info.pictureLength == 0) continue;
    doc.operation.pictureClaims.Claim(info.extents);
    list.FoundInPieces(i, info.pictureLength, info.extents);
    if (listControl) listControl->UpdateItem(static_cast<int32_t>(i));
  }
  return true;
}
