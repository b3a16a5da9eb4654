/*
 * Takes each found file through a fixed sequence: settle its drive, search for an entry of the
 * same file, run the picture steps for a picture rescue, then append and rate shared clusters. The
 * drive comes first because the search compares it. A match ends the routine early, so the picture
 * steps do not run again for a file already listed.
 */
#include "scan/orvane_doc.h"

#include <utility>

#include "ntfs/volume_session.h"
#include "scan/picture_steps.h"
#include "volume/drive_table.h"

COrvaneDoc::COrvaneDoc() = default;
COrvaneDoc::~COrvaneDoc() = default;

VolumeSource SourceOfRoot(const COrvaneDoc& doc, const std::string& rootPath) {
  const char letter = rootPath.empty() ? '\0' : rootPath[0];
  if (doc.operation.drives) return doc.operation.drives->Source(letter);
  VolumeSource none;
  none.letter = letter;
  return none;
}

namespace {

char FirstChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }

// The letter of the volume being scanned.
char ScannedDrive(const COrvaneDoc& doc) {
  const OperationContext& operation = doc.operation;
  if (operation.loadedVolume && operation.loadedVolume->Vcb->RootPath[0] != '\0')
    return operation.loadedVolume->Vcb->RootPath[0];
  return FirstChar(operation.currentRootPath);
}

}  // namespace

int32_t AddFoundFile(COrvaneDoc& doc, ListObserver* listControl, FoundFile file,
                     const ClusterBatchReader* walkBatch) {
  FoundFileList& list = doc.foundFileList;
  if (file.drive == '\0') file.drive = ScannedDrive(doc);
  // A record the cluster scan met twice is one file, also when its data is
  // resident (no first cluster).
  if (file.firstCluster > 0 || (file.mftCluster > 0 && file.mftNum > 0)) {
    const int32_t same = list.FindSameFile(file);
    // The result is an index, so 0 is a valid match and only a negative value means the file is
    // new.
    if (same >= 0) {
      if (list.Merge(same, file) && listControl) listControl->SetItemCount(static_cast<int32_t>(list.size()), 0);
      return same;
    }
  }

  PictureStepFacts facts;
  facts.file = std::move(file);
  facts.listStyle = doc.request.listStyle;
  facts.walkBatch = walkBatch;
  if (doc.request.scanMethod == ScanMethod::PictureRescue) {
    if (doc.operation.pictureSteps) doc.operation.pictureSteps(listControl, facts);
    else RunPictureSteps(doc, listControl, facts);
    if (facts.notAPicture) return -1;
  }

  // Takes the file back from facts because the picture steps may have changed its name, size or
  // condition. In other scan methods the picture values are still their defaults of 0.
  const int32_t item = list.Append(std::move(facts.file), facts.thumbIndex, facts.width, facts.height, facts.taken,
                                   std::move(facts.camera));
  // Another entry that shared the new one's clusters may have lost them.
  const std::vector<int32_t> rated = list.RateSharedClusters(item);
  if (listControl) {
    // The new entry is the last one, so its index plus one is the count: index 7 gives 8 rows.
    listControl->SetItemCount(item + 1, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    listControl->UpdateItem(item);
    for (int32_t other : rated)
      if (other != item) listControl->UpdateItem(other);
  }
  return item;
}
