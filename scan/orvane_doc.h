// The scan document and its add routine.
//
// COrvaneDoc holds what the user asked for (drive, pattern, scan method, list
// style), the state of the scan or recovery under way (the drive, the loaded
// volume, the cancel flag) and what the scans found, the found-file list
// (scan/found_file_list.h). Scans append through AddFoundFile, which merges a
// file found a second time into its first entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scan/found_file.h"
#include "scan/found_file_list.h"
#include "scan/list_observer.h"
#include "scan/name_filter.h"
#include "ui/scan_method.h"
#include "volume/volume_source.h"

class ClusterBatchReader;
class DriveTable;
class PictureAnalyzer;
class ThumbnailMaker;
class VolumeSession;
struct PictureStepFacts;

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
  // Out: what the analysis and the thumbnail step found (0 = none).
  int32_t thumbIndex = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};
// Picture steps other than the analyzer's (RunPictureSteps), for tests.
using PictureSteps = std::function<void(ListObserver* listControl, PictureStepFacts& facts)>;

// How the last ScanDrives ended: Failed when a one-drive scan stopped with one of
// the messages 170 to 173 or its volume could not be loaded; Cancelled when the
// user stopped it (or quit); Completed otherwise.
enum class ScanOutcome { Completed, Cancelled, Failed };

class COrvaneDoc {
 public:
  COrvaneDoc();
  ~COrvaneDoc();
  COrvaneDoc(const COrvaneDoc&) = delete;
  COrvaneDoc& operator=(const COrvaneDoc&) = delete;

  // ---- What the user asked for ----
  std::string driveRoot;       // only its first character (the drive letter) is used;
                               // empty: every fixed or removable drive C to Z
  std::string filePattern;     // wildcard pattern as typed; "", "*", "*.*" mean all files
  ScanMethod scanMethod = ScanMethod::DeletedFiles;
  int32_t listStyle = 1;       // 1 details list, 0 thumbnails
  NamePattern namePattern;     // filePattern compiled (NamePattern::Compile)
  bool skipTempFiles = false;  // skip temporary locations and names

  // The file system the user said the volume had before it was formatted
  // anew (the cluster scan's "Verify Filesystem Format"): true FAT, false
  // NTFS; unset when it was not. Recovery reads the volume the same way.
  std::optional<bool> previousFormatIsFat;

  // ---- The scan or recovery under way ----
  // The drives the program knows (it owns the table); the scans and the
  // recovery load their volumes from it. Null: no drive is known.
  const DriveTable* drives = nullptr;
  // Root path of the volume being scanned or recovered from: letter, ':' and '\' ("D:\").
  std::string currentRootPath = "C:\\";
  // The loaded volume (LoadVolume into it, FreeVolume out of it); null when
  // none is loaded. DefragInProgress: a volume is loaded, so no second load starts.
  std::unique_ptr<VolumeSession> loadedVolume;
  bool DefragInProgress() const { return loadedVolume != nullptr; }
  // Set by the wait dialog's Cancel button, by a quit request seen by a pump,
  // and by the NTFS scan when adding an entry fails; the scans test it and stop.
  bool scanCancelled = false;
  // The text of the main frame's first status-bar pane while a scan runs.
  std::string statusText;
  // How the last ScanDrives ended.
  ScanOutcome lastScanOutcome = ScanOutcome::Completed;

  // ---- What the scans found ----
  FoundFileList foundFileList;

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
};

// What LoadVolume reads for the drive of `rootPath` ("D:\"), from
// doc.drives; Kind::None when no drive has the letter.
VolumeSource SourceOfRoot(const COrvaneDoc& doc, const std::string& rootPath);

// Sets doc.statusText and tells the user interface.
void SetStatusText(COrvaneDoc& doc, const std::string& text);

// Adds one found file to doc.foundFileList, or merges it into the entry of
// the same file found before (same drive, same last four characters of the
// name, and the same first cluster, MFT cluster or MFT record number; files
// with a first cluster of 0 or less are never merged, except records the
// cluster scan meets twice, known by their numbers). Tells `listControl`
// (may be null): a merge that changed something redraws every row; an append
// sets the new count without redrawing and then updates the new row. Returns
// the entry's itemNum. Exceptions (std::bad_alloc, std::out_of_range) leave to
// the calling scan. A file without a drive (file.drive 0) is on the loaded
// volume (doc.loadedVolume's RootPath; currentRootPath when none is loaded).
// `walkBatch`: the cluster walk's batch of clusters when the walk found the
// file (the picture steps read a picture inside it from memory).
int32_t AddFoundFile(COrvaneDoc& doc, ListObserver* listControl, FoundFile file,
                     const ClusterBatchReader* walkBatch = nullptr);
