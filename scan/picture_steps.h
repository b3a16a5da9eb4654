// The picture steps of the add routine: every entry the picture rescue adds,
// whichever scan found it (a picture start in a cluster, an MFT record, a
// directory entry), is analysed before it joins the list: its length when
// the scan gave none, its width and height, the time recorded in it when the
// scan gave none, a Photoshop document's own name for "?.psd", and in the
// thumbnail style its thumbnail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "scan/found_file.h"

class ClusterBatchReader;
class COrvaneDoc;
class ListObserver;

// What the picture steps of AddFoundFile may change: they run for picture
// rescue after the duplicate search and before the append.
struct PictureStepFacts {
  // In: the entry as the scan gives it; the steps may change name, condition,
  // size and lastWrite (where the picture is stays as it is).
  FoundFile file;
  int32_t listStyle = 1;
  // In: the cluster walk's batch of clusters in memory when the cluster walk
  // found the file, from which a picture starting inside it is analysed
  // without reading it again; null otherwise.
  const ClusterBatchReader* walkBatch = nullptr;
  // Out: a picture start (found by its first bytes alone) whose bytes the
  // analysis found not to be a picture at all: it is not listed.
  bool notAPicture = false;
  // Out: what the analysis and the thumbnail step found (0 = none).
  int32_t thumbIndex = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint64_t taken = 0;  // EXIF DateTimeOriginal as a FILETIME
  std::string camera;  // CameraName of the EXIF maker and model
};
// Picture steps other than the analyzer's (RunPictureSteps), for tests.
using PictureSteps = std::function<void(ListObserver* listControl, PictureStepFacts& facts)>;

// Runs the picture steps on `facts` with doc's analyzer (created on first
// use) on doc's loaded volume (from facts.walkBatch where the picture starts
// inside it), and doc.operation.thumbnails when facts.listStyle is 0.
// A picture that fails analysis or decoding keeps its entry as "Damaged"
// ("Hopeless" when no length is known); running out of memory also shows
// "std::bad_alloc" (or "GetThumbnail std::bad_alloc"). A consistency check's
// Abort, a fault turned into an exception and a fatal volume error leave to
// the scan driver. The analyzer's buffer that cannot be had at all leaves as
// OutOfMemory.
void RunPictureSteps(COrvaneDoc& doc, ListObserver* listControl, PictureStepFacts& facts);

// After the cluster walk of a volume: the entries from `firstItem` on that
// the walk found damaged by their bytes alone (a JPEG whose data breaks) are
// looked for in pieces again, now that every picture the walk found whole
// holds its clusters (a picture cut by another picture found after it). One
// found whole becomes "Good" with its clusters. False when the user stopped.
bool RejoinDamagedPictures(COrvaneDoc& doc, ListObserver* listControl, size_t firstItem);
