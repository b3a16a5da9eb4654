#include "scan/scan_driver.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/volume_load.h"
#include "resources/strings.h"
#include "scan/crash_report.h"
#include "scan/fat_scan.h"
#include "scan/ntfs_scan.h"
#include "scan/orvane_doc.h"
#include "scan/scan_state.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/fat_table.h"
#include "volume/raw_io.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace {

ClusterScanRoutine clusterScanRoutine = nullptr;
ScanOutcome lastOutcome = ScanOutcome::Completed;
// Set by ScanVolume when LoadVolume gave no usable volume.
bool volumeUnusable = false;

constexpr uint32_t kFat32EndOfRoot = 0x0FFFFFFF;
constexpr uint64_t kMaxRootBytes = 65536u * 32;  // a FAT directory holds at most 65536 entries

// Frees the volume a failed scan left loaded, also one whose load itself
// failed half-way (an internal check answered Abort inside LoadVolume).
void FreeVolumeIfLoaded() {
  if (DefragInProgress || Vcb) FreeVolume(Vcb ? Vcb->hVolume : currentVolumeHandle);
}

void ScanMessage(const std::string& text) { AppMessageBox(text, MB_OK | MB_SETFOREGROUND); }

// ScanVolume inside the failure handlers of a one-drive scan.
void ScanOneDrive(COrvaneDoc& doc, ListObserver* view) {
  lastOutcome = ScanOutcome::Failed;  // until the scan returns normally
  try {
    ScanVolume(doc, view, currentRootPath);
    lastOutcome = ScanOutcome::Completed;
  } catch (const std::bad_alloc&) {
    FreeVolumeIfLoaded();
    ScanMessage(LoadString(IDS_SCAN_OUT_OF_MEMORY));
  } catch (const structured_exception& e) {
    ScanMessage(LoadString(IDS_SCAN_PROBLEM) + "\r\n" + e.description());
    OfferCrashDump(e);
    FreeVolumeIfLoaded();
  } catch (const std::exception& e) {
    FreeVolumeIfLoaded();
    ScanMessage(LoadString(IDS_SCAN_EXCEPTION) + "\r\n" + e.what());
  } catch (...) {
    FreeVolumeIfLoaded();
    ScanMessage(LoadString(IDS_SCAN_PROBLEM));
  }
}

// The FAT32 root directory's clusters: its chain from Fat32RootCluster.
std::vector<uint32_t> Fat32RootClusters() {
  const uint32_t lastCluster = static_cast<uint32_t>(std::min<int64_t>(Vcb->TotalClusters + 1, UINT32_MAX));
  const uint32_t rootCluster = Vcb->pBpb->Fat32RootCluster;
  const size_t limit = std::max<uint64_t>(1, kMaxRootBytes / Vcb->BytesPerCluster);
  std::vector<uint32_t> clusters;
  uint32_t current = rootCluster;
  while (current != kFat32EndOfRoot && clusters.size() < limit) {
    if (current > rootCluster && current > lastCluster) break;
    QCHECK_TEXT(current > 1, "RootDirectoryCluster>1");
    QCHECK_TEXT(current <= lastCluster, "RootDirectoryCluster <= Vcb->TotalClusters+1");
    if (current < 2 || current > lastCluster) break;
    if (std::find(clusters.begin(), clusters.end(), current) != clusters.end()) break;  // a loop in the chain
    clusters.push_back(current);
    uint32_t next = ReadFatEntry(current);
    uint32_t kind = ClassifyFatEntry(Vcb, next);
    if (kind == FAT_ENTRY_FREE || kind == FAT_ENTRY_RESERVED || kind == FAT_ENTRY_BAD)
      throw std::runtime_error("Bad Root");
    if (kind == FAT_ENTRY_END_OF_CHAIN) break;
    current = next;
  }
  return clusters;
}

// Reads `clusters` into one page-aligned buffer (consecutive ones in one read).
uint8_t* ReadRootClusters(const std::vector<uint32_t>& clusters, size_t& size) {
  size = clusters.size() * static_cast<size_t>(Vcb->BytesPerCluster);
  uint8_t* buffer = AllocBuffer(size);
  try {
    size_t i = 0;
    while (i < clusters.size()) {
      size_t n = 1;
      while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n) ++n;
      Read_Cluster(Vcb->hVolume, clusters[i], buffer + i * Vcb->BytesPerCluster, static_cast<uint32_t>(n));
      i += n;
    }
  } catch (...) {
    FreeBuffer(buffer);
    throw;
  }
  return buffer;
}

// The deleted-file scan of a loaded FAT volume.
void ScanFatVolume(COrvaneDoc& doc, ListObserver* view) {
  // A boot sector without a geometry (a raw volume taken as FAT) has no
  // directories to read.
  if (!Vcb->pBpb || Vcb->BytesPerSector == 0 || Vcb->BytesPerCluster == 0) return;
  WaitDialogScope wait;
  LoadFatImage(Vcb->hVolume);
  uint8_t* root = nullptr;
  try {
    UI().WaitSetText(IDC_WAIT_TEXT,
                     FormatText(LoadString(IDS_SCANNING_FAT).c_str(), FatSizeOfVolume(), Vcb->RootPath[0]));
    UI().WaitSetRange(0, 10000);
    UI().WaitSetStep(1);

    size_t rootSize = 0;
    uint32_t entryCount = 0;
    uint32_t rootCluster = 0;
    if (Vcb->pBpb->SectorsPerFat != 0) {
      rootSize = Vcb->AllocationSupport.RootDirSize;
      const uint32_t bytesPerSector = Vcb->BytesPerSector;
      root = AllocBuffer(rootSize);
      if (root && bytesPerSector > 0)
        ReadSectors(Vcb->hVolume, Vcb->AllocationSupport.RootDirLbo / bytesPerSector, root,
                    static_cast<uint32_t>(rootSize / bytesPerSector));
      entryCount = Vcb->pBpb->RootEntries;
    } else {
      root = ReadRootClusters(Fat32RootClusters(), rootSize);
      entryCount = static_cast<uint32_t>(rootSize / 32);
      rootCluster = Vcb->pBpb->Fat32RootCluster;
    }
    EnsureClusterBuffer();
    ScanFatDirectory(doc, view, ByteSpan(root, rootSize), Vcb->RootPath, entryCount, false, rootCluster);
  } catch (...) {
    FreeBuffer(root);
    FreeFatImage();
    FreeClusterBuffer();
    throw;
  }
  FreeBuffer(root);
  FreeFatImage();
  FreeClusterBuffer();
}

// The deleted-file scan of a loaded NTFS volume, after the checks of record 0 and 6.
void ScanNtfsVolume(COrvaneDoc& doc, ListObserver* view) {
  const uint32_t recordBytes = Vcb->BytesPerFileRecordSegment;
  mftRecordCount = (mftsize == 0 || recordBytes == 0) ? 0 : mftsize / recordBytes;

  MftRecordPtr record0 = mftrecptr[ntfs::MASTER_FILE_TABLE_NUMBER];
  if (!record0.empty()) {
    ByteSpan data = FindAttribute(record0, Vcb->hVolume, ntfs::kAttrData, u"", 0);
    QCHECK_TEXT(mftsize == static_cast<uint32_t>(Get_Attr_Datasize(data)), "mftsize == Get_Attr_Datasize(attrptr)");
    ByteSpan bitmap = FindAttribute(record0, Vcb->hVolume, ntfs::kAttrBitmap, nullptr, 0);
    QCHECK_TEXT(recordBytes == 0 || (mftsize / recordBytes + 7) / 8 <= static_cast<uint64_t>(Get_Attr_Datasize(bitmap)),
                "((mftsize/Vcb->BytesPerFileRecordSegment+7)/8)<=Get_Attr_Datasize(attrptr)");
  }
  MftRecordPtr record6 = mftrecptr[ntfs::kVolumeBitmapRecord];
  if (record6.empty()) record6 = MftRecordPtr(Vcb->hVolume, ntfs::kVolumeBitmapRecord, true);
  if (!record6.empty()) {
    ByteSpan data = FindAttribute(record6, Vcb->hVolume, ntfs::kAttrData, u"", 0);
    QCHECK_TEXT((Vcb->TotalClusters + 7) / 8 <= Get_Attr_Datasize(data),
                "(Vcb->TotalClusters+7)/8<=Get_Attr_Datasize(attrptr)");
  }
  record0.reset();
  record6.reset();
  PumpMessages();
  ScanMftRecords(doc, view);
}

}  // namespace

ScanOutcome LastScanOutcome() { return lastOutcome; }

void SetClusterScanRoutine(ClusterScanRoutine routine) { clusterScanRoutine = routine; }
bool ClusterScanAvailable() { return clusterScanRoutine != nullptr; }

int FatSizeOfVolume() {
  const BPB& bpb = *Vcb->pBpb;
  if (bpb.SectorsPerFat == 0) return 32;
  // The cluster count as the boot sector gives it, in unsigned, truncating arithmetic.
  uint32_t totalSectors = bpb.Sectors != 0 ? bpb.Sectors : bpb.LargeSectors;
  uint32_t bytesPerSector = bpb.BytesPerSector != 0 ? bpb.BytesPerSector : 1;
  uint32_t sectorsPerCluster = bpb.SectorsPerCluster != 0 ? bpb.SectorsPerCluster : 1;
  uint32_t clusters = (totalSectors - static_cast<uint32_t>(bpb.Fats) * bpb.SectorsPerFat -
                       static_cast<uint32_t>(bpb.RootEntries) * 32 / bytesPerSector - bpb.ReservedSectors) /
                      sectorsPerCluster;
  return clusters < 4087 ? 12 : 16;
}

bool PumpMessages() {
  sched_yield();
  bool quit = UI().PumpMessages();
  if (quit) scanCancelled = true;
  return quit;
}

void ScanVolume(COrvaneDoc& doc, ListObserver* view, const std::string& rootPath) {
  currentRootPath = rootPath;
  mftRecordCount = 0;
  currentVolumeHandle = LoadVolume(currentRootPath);
  ResetDirectoryPathCache();
  if (currentVolumeHandle == 0 || currentVolumeHandle == INVALID_HANDLE_VALUE) {
    ShowLastError();
    volumeUnusable = true;
    return;
  }
  if (!Vcb) {
    FreeVolume(currentVolumeHandle);
    volumeUnusable = true;
    return;
  }
  if (doc.scanMethod == 1 || doc.scanMethod == 2) {
    if (!clusterScanRoutine) throw std::runtime_error("This scan method is not available");
    clusterScanRoutine(doc, view);
    if (DefragInProgress) FreeVolume(currentVolumeHandle);
    return;
  }
  if (Vcb->IsFatVolume) ScanFatVolume(doc, view);
  else ScanNtfsVolume(doc, view);
  if (DefragInProgress) FreeVolume(Vcb ? Vcb->hVolume : currentVolumeHandle);
}

void ScanDrives(COrvaneDoc& doc, ListObserver* view) {
  FaultTranslatorScope faults;
  lastOutcome = ScanOutcome::Completed;
  volumeUnusable = false;
  scanCancelled = false;
  DefragInProgress = false;
  EmptyFoundFileList(view);
  currentRootPath = "C:\\";

  if (!doc.driveRoot.empty() && doc.driveRoot[0] != '\0') {
    currentRootPath[0] = doc.driveRoot[0];
    ScanOneDrive(doc, view);
  } else {
    for (char letter = 'C'; letter <= 'Z' && !scanCancelled; ++letter) {
      currentRootPath[0] = letter;
      unsigned type = GetDriveTypeW(currentRootPath);
      if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
      std::string fileSystem;
      if (!GetVolumeInformationW(currentRootPath, fileSystem)) fileSystem = "RAW";
      if (fileSystem == "NTFS" || fileSystem == "FAT32" || fileSystem == "FAT") {
        SetStatusText("Scanning drive " + currentRootPath);
        PumpMessages();
        try {
          ScanVolume(doc, view, std::string(currentRootPath));
        } catch (...) {
          FreeVolumeIfLoaded();
          lastOutcome = ScanOutcome::Failed;
        }
      }
      SetStatusText("Ready");
    }
  }
  if (volumeUnusable && !doc.driveRoot.empty()) lastOutcome = ScanOutcome::Failed;
  if (lastOutcome == ScanOutcome::Completed && scanCancelled) lastOutcome = ScanOutcome::Cancelled;
  UI().Beep(1000, 200);
  UI().Beep(2000, 200);
}
