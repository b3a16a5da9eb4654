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
#include "scan/cluster_scan.h"
#include "scan/crash_report.h"
#include "scan/exception_kind.h"
#include "scan/exfat_scan.h"
#include "scan/fat_scan.h"
#include "scan/no_volume.h"
#include "scan/ntfs_scan.h"
#include "scan/orvane_doc.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_chain.h"
#include "fat/fat_copy.h"
#include "fat/fat_table.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/system_services.h"
#include "volume/vcb.h"

namespace {

constexpr uint32_t kFat32EndOfRoot = 0x0FFFFFFF;
constexpr uint64_t kMaxRootBytes = 65536u * 32;  // a FAT directory holds at most 65536 entries

// Before the volume is freed: how many of its sectors could not be read, and
// the advice to image it when the scan's reports did not give it yet.
void NoteUnreadableSectors(COrvaneDoc& doc) {
  if (!doc.operation.DefragInProgress()) return;
  const VCB& vcb = *doc.operation.loadedVolume->Vcb;
  if (!vcb.pReadState) return;
  const UnreadableSectors& unreadable = vcb.pReadState->unreadable;
  if (unreadable.empty()) return;
  doc.operation.unreadableSectors += unreadable.UnreadableCount() + unreadable.SkippedCount();
  TellOfUnreadableSectors(vcb, unreadable.FirstSector());
}

// Frees the volume a failed scan left loaded.
void FreeVolumeIfLoaded(COrvaneDoc& doc) {
  NoteUnreadableSectors(doc);
  if (doc.operation.DefragInProgress()) FreeVolume(doc.operation.loadedVolume);
}

void ScanMessage(MessageId id, const std::string& text) { AppMessageBox(id, text, MB_OK | MB_SETFOREGROUND); }

// ScanVolume inside the failure handlers of a one-drive scan; false when the
// volume could not be loaded.
bool ScanOneDrive(COrvaneDoc& doc, ListObserver* view) {
  doc.operation.lastScanOutcome = ScanOutcome::Failed;  // until the scan returns normally
  bool loaded = true;
  try {
    loaded = ScanVolume(doc, view, doc.operation.currentRootPath);
    doc.operation.lastScanOutcome = ScanOutcome::Completed;
  } catch (...) {
    const CaughtException caught = ClassifyCaughtException();
    switch (caught.kind) {
      case ExceptionKind::FatalVolume:
        FreeVolumeIfLoaded(doc);
        throw;  // the program ends: the front end shows it
      case ExceptionKind::OutOfMemory:
        FreeVolumeIfLoaded(doc);
        ScanMessage(IDS_SCAN_OUT_OF_MEMORY, LoadString(IDS_SCAN_OUT_OF_MEMORY));
        break;
      case ExceptionKind::Fault:
        ScanMessage(IDS_SCAN_PROBLEM, LoadString(IDS_SCAN_PROBLEM) + "\r\n" + caught.fault().description());
        OfferCrashDump(caught.fault());
        FreeVolumeIfLoaded(doc);
        break;
      case ExceptionKind::SourceShrank:
        // The scan ends where the source now ends, with what it found.
        FreeVolumeIfLoaded(doc);
        ScanMessage(MSG_SOURCE_SHRANK, caught.Text());
        break;
      case ExceptionKind::Abort:
      case ExceptionKind::Stopped:
      case ExceptionKind::MalformedPicture:
      case ExceptionKind::Error:
        FreeVolumeIfLoaded(doc);
        ScanMessage(IDS_SCAN_EXCEPTION, LoadString(IDS_SCAN_EXCEPTION) + "\r\n" + caught.Text());
        break;
      case ExceptionKind::Unknown:
        FreeVolumeIfLoaded(doc);
        ScanMessage(IDS_SCAN_PROBLEM, LoadString(IDS_SCAN_PROBLEM));
        break;
    }
  }
  return loaded;
}

// The FAT32 root directory's clusters: its chain from Fat32RootCluster. A
// free, reserved or bad entry in it is "Bad Root"; a next cluster past the
// volume, above the root's first, ends it quietly.
std::vector<uint32_t> Fat32RootClusters(const VolumeSession& session) {
  const VCB* Vcb = session.Vcb.get();
  const FatCopy& fat = session.fatImage;
  const uint32_t lastCluster = fat.LastCluster();
  const uint32_t rootCluster = Vcb->pBpb->Fat32RootCluster;
  const size_t limit = std::max<uint64_t>(1, kMaxRootBytes / Vcb->BytesPerCluster);
  std::vector<uint32_t> clusters;
  if (rootCluster == kFat32EndOfRoot) return clusters;
  // A cluster outside the volume is an inconsistency, except a next cluster
  // past the volume's end that lies above the root's first.
  auto checkOutside = [&](uint32_t cluster) {
    if (cluster > rootCluster && cluster > lastCluster) return;
    QCHECK_TEXT(cluster > 1, "RootDirectoryCluster>1");
    QCHECK_TEXT(cluster <= lastCluster, "RootDirectoryCluster <= Vcb->TotalClusters+1");
  };
  if (rootCluster < 2 || rootCluster > lastCluster) {
    checkOutside(rootCluster);
    return clusters;
  }
  FatChainWalker walk(fat, rootCluster, lastCluster);
  clusters.push_back(rootCluster);
  while (clusters.size() < limit) {
    if (walk.Advance()) {
      clusters.push_back(walk.current());
      continue;
    }
    switch (walk.end()) {
      case FatChainEnd::Free:
      case FatChainEnd::Reserved:
      case FatChainEnd::Bad:
        throw std::runtime_error("Bad Root");
      case FatChainEnd::OutOfRange:
        checkOutside(walk.endValue());
        break;
      case FatChainEnd::EndOfChain:
      case FatChainEnd::Loop:
      case FatChainEnd::None:
        break;
    }
    break;
  }
  return clusters;
}

// Reads `clusters` into one buffer (consecutive ones in one read).
PageBuffer ReadRootClusters(VCB& vcb, const std::vector<uint32_t>& clusters) {
  PageBuffer buffer(clusters.size() * static_cast<size_t>(vcb.BytesPerCluster));
  size_t i = 0;
  while (i < clusters.size()) {
    size_t n = 1;
    while (i + n < clusters.size() && clusters[i + n] == clusters[i] + n) ++n;
    // Unreadable sectors read as zeros: free entries, so only the entries they held are lost.
    ReportKeepingWhatCameIn(
        ReadClusters(vcb, clusters[i], buffer.get() + i * vcb.BytesPerCluster, static_cast<uint32_t>(n)), vcb);
    i += n;
  }
  return buffer;
}

// The deleted-file scan of a loaded FAT volume.
void ScanFatVolume(COrvaneDoc& doc, ListObserver* view, VolumeSession& session) {
  VCB& vcb = *session.Vcb;
  // A boot sector without a geometry (a raw volume taken as FAT) has no
  // directories to read.
  if (vcb.BytesPerSector == 0 || vcb.BytesPerCluster == 0) return;
  WaitDialogScope wait;
  session.fatImage.Load();
  struct FatImageScope {
    FatCopy& fat;
    ~FatImageScope() { fat.Free(); }
  } fatImageScope{session.fatImage};
  UI().WaitSetText(IDC_WAIT_TEXT, FormatText(LoadString(IDS_SCANNING_FAT).c_str(), FatSizeOfVolume(*vcb.pBpb), vcb.RootPath[0]));
  UI().WaitSetRange(0, 10000);
  UI().WaitSetStep(1);

  PageBuffer root;
  uint32_t entryCount = 0;
  uint32_t rootCluster = 0;
  if (!IsFat32(*vcb.pBpb)) {
    const size_t rootSize = vcb.AllocationSupport.RootDirSize;
    const uint32_t bytesPerSector = vcb.BytesPerSector;
    root = PageBuffer(rootSize);
    if (root && bytesPerSector > 0)
      Report(ReadSectors(vcb, vcb.AllocationSupport.RootDirLbo / bytesPerSector, root.get(),
                  static_cast<uint32_t>(rootSize / bytesPerSector)), ReadSite::Sectors(vcb));
    entryCount = vcb.pBpb->RootEntries;
  } else {
    root = ReadRootClusters(vcb, Fat32RootClusters(session));
    entryCount = static_cast<uint32_t>(root.size() / 32);
    rootCluster = vcb.pBpb->Fat32RootCluster;
  }
  ScanFatDirectory(doc, view, session, root.span(), vcb.RootPath, entryCount, false, rootCluster);
}

// The deleted-file scan of a loaded NTFS volume, after the checks of record 0 and 6.
void ScanNtfsVolume(COrvaneDoc& doc, ListObserver* view, VolumeSession& session) {
  const VCB& vcb = *session.Vcb;
  const uint32_t mftsize = session.mftsize;
  const uint32_t recordBytes = vcb.BytesPerFileRecordSegment;
  const int64_t mftRecordCount = (mftsize == 0 || recordBytes == 0) ? 0 : mftsize / recordBytes;

  MftRecordPtr record0 = session.mftrecptr[ntfs::MASTER_FILE_TABLE_NUMBER];
  if (!record0.empty()) {
    ByteSpan data = FindAttribute(session, record0, ntfs::kAttrData, u"", 0);
    QCHECK_TEXT(mftsize == static_cast<uint32_t>(Get_Attr_Datasize(data)), "mftsize == Get_Attr_Datasize(attrptr)");
    ByteSpan bitmap = FindAttribute(session, record0, ntfs::kAttrBitmap, nullptr, 0);
    QCHECK_TEXT(recordBytes == 0 || (mftsize / recordBytes + 7) / 8 <= static_cast<uint64_t>(Get_Attr_Datasize(bitmap)),
                "((mftsize/Vcb->BytesPerFileRecordSegment+7)/8)<=Get_Attr_Datasize(attrptr)");
  }
  MftRecordPtr record6 = session.mftrecptr[ntfs::kVolumeBitmapRecord];
  if (record6.empty()) record6 = MftRecordPtr(session, ntfs::kVolumeBitmapRecord);
  if (!record6.empty()) {
    ByteSpan data = FindAttribute(session, record6, ntfs::kAttrData, u"", 0);
    QCHECK_TEXT((vcb.TotalClusters + 7) / 8 <= Get_Attr_Datasize(data),
                "(Vcb->TotalClusters+7)/8<=Get_Attr_Datasize(attrptr)");
  }
  record0.reset();
  record6.reset();
  PumpMessages(doc);
  NtfsScan(doc, view, session).ScanMftRecords(mftRecordCount);
}

// Whether drive `letter` is read without a file system: a drive in the table
// that holds none of ours is still read by the picture rescue, sector by sector.
bool ReadsWholeSource(const COrvaneDoc& doc, char letter) {
  const DriveTable* drives = doc.operation.drives;
  const DriveEntry* drive = drives ? drives->Find(letter) : nullptr;
  return doc.request.scanMethod == ScanMethod::PictureRescue && drive && drive->readable &&
         !DriveHoldsOurVolume(*drives, letter);
}

// Whether a scan of drive `letter` cannot read any volume: a drive of the
// table that holds none of ours, for a scan that needs its file system. A
// device the user could not read yet is opened first (its file system is
// known only then).
bool NoVolumeToScan(const COrvaneDoc& doc, char letter) {
  const DriveTable* drives = doc.operation.drives;
  const DriveEntry* drive = drives ? drives->Find(letter) : nullptr;
  return doc.request.scanMethod != ScanMethod::PictureRescue && drive && drive->readable &&
         !DriveHoldsOurVolume(*drives, letter);
}

// The one message of a scan that found no volume on `letters`.
void ShowNoVolume(const COrvaneDoc& doc, const std::vector<char>& letters) {
  ScanMessage(MSG_NO_VOLUME_FOUND, NoVolumeText(*doc.operation.drives, letters, doc.request.sourceName));
}

// The drives of one disk in order, like every drive of the machine but
// limited to them: each one of our file systems is scanned as a drive of its
// own (its failures shown as a one-drive scan shows them) and the list runs
// on across them; the picture rescue also reads the others sector by sector.
// Failed when none could be scanned (said in one message) or one failed.
void ScanDriveList(COrvaneDoc& doc, ListObserver* view) {
  bool failed = false;
  int scanned = 0;
  for (char letter : doc.request.driveLetters) {
    if (doc.operation.scanCancelled) break;
    doc.operation.currentRootPath = std::string(1, letter) + ":\\";
    if (NoVolumeToScan(doc, letter)) continue;
    ++scanned;
    SetStatusText(doc.operation, "Scanning drive " + doc.operation.currentRootPath);
    PumpMessages(doc);
    const bool loaded = ScanOneDrive(doc, view);
    if (!loaded || doc.operation.lastScanOutcome == ScanOutcome::Failed) failed = true;
    SetStatusText(doc.operation, "Ready");
  }
  if (scanned == 0 && !doc.operation.scanCancelled) ShowNoVolume(doc, doc.request.driveLetters);
  doc.operation.lastScanOutcome = failed || scanned == 0 ? ScanOutcome::Failed : ScanOutcome::Completed;
}

}  // namespace


VolumeSession* LoadVolumeToScan(COrvaneDoc& doc, const std::string& rootPath, int* error) {
  const VolumeSource source = SourceOfRoot(doc, rootPath);
  if (ReadsWholeSource(doc, source.letter)) return LoadWholeSource(doc.operation.loadedVolume, source, error);
  return LoadVolume(doc.operation.loadedVolume, source, error);
}

bool PumpMessages(COrvaneDoc& doc) {
  sched_yield();
  bool quit = UI().PumpMessages();
  if (quit) doc.operation.scanCancelled = true;
  return quit;
}

bool ScanVolume(COrvaneDoc& doc, ListObserver* view, const std::string& rootPath) {
  doc.operation.currentRootPath = rootPath;
  int loadError = 0;
  const char letter = doc.operation.currentRootPath.empty() ? 0 : doc.operation.currentRootPath[0];
  const DriveEntry* drive = doc.operation.drives ? doc.operation.drives->Find(letter) : nullptr;
  const bool unpartitioned = drive && !drive->unpartitioned.empty();  // read like the partitions, unannounced
  if (ReadsWholeSource(doc, letter) && !unpartitioned) {
    const std::string name = doc.request.driveLetters.empty() && !doc.request.sourceName.empty()
                                 ? doc.request.sourceName
                                 : std::string(1, letter) + ":";
    ScanMessage(MSG_WHOLE_SOURCE_CARVED, "No NTFS or FAT file system was found on " + name +
                                             "; the Picture Rescue reads all of it, sector by sector.");
  }
  VolumeSession* session = LoadVolumeToScan(doc, doc.operation.currentRootPath, &loadError);
  if (!session) {
    ShowLastError(loadError);
    return false;
  }
  doc.operation.listedVolumes[session->Vcb->RootPath[0]] = IdentityOf(*session->Vcb);
  if (doc.request.scanMethod == ScanMethod::ClusterScan || doc.request.scanMethod == ScanMethod::PictureRescue) {
    ScanClusters(doc, view, *session);
  } else if (session->Vcb->IsExfatVolume) {
    ScanExfatVolume(doc, view, *session);
  } else if (session->Vcb->IsFatVolume) {
    ScanFatVolume(doc, view, *session);
  } else {
    ScanNtfsVolume(doc, view, *session);
  }
  // Also after a quit request: nothing goes on after this drive.
  FreeVolumeIfLoaded(doc);
  return true;
}

void ScanDrives(COrvaneDoc& doc, ListObserver* view) {
  FaultTranslatorScope faults;
  doc.operation.lastScanOutcome = ScanOutcome::Completed;
  doc.operation.hiddenTemporaryFiles = 0;
  doc.operation.unreadableSectors = 0;
  bool volumeUnusable = false;
  doc.operation.scanCancelled = false;
  // A volume left loaded by an earlier command is freed: every scan loads its own.
  if (doc.operation.DefragInProgress()) FreeVolume(doc.operation.loadedVolume);
  EmptyFoundFileList(doc.foundFileList, view);
  doc.operation.listedVolumes.clear();
  doc.operation.currentRootPath = "C:\\";

  if (!doc.request.driveLetters.empty()) {
    ScanDriveList(doc, view);
  } else if (!doc.request.driveRoot.empty() && doc.request.driveRoot[0] != '\0') {
    doc.operation.currentRootPath[0] = doc.request.driveRoot[0];
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(doc.request.driveRoot[0])));
    if (NoVolumeToScan(doc, letter)) {
      ShowNoVolume(doc, {letter});
      volumeUnusable = true;
    } else {
      volumeUnusable = !ScanOneDrive(doc, view);
    }
  } else {
    static const DriveTable kNoDrives;
    const DriveTable& drives = doc.operation.drives ? *doc.operation.drives : kNoDrives;
    for (char letter = 'C'; letter <= 'Z' && !doc.operation.scanCancelled; ++letter) {
      doc.operation.currentRootPath[0] = letter;
      unsigned type = drives.GetDriveTypeW(doc.operation.currentRootPath);
      if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
      std::string fileSystem;
      if (!drives.GetVolumeInformationW(doc.operation.currentRootPath, fileSystem)) fileSystem = "RAW";
      if (fileSystem == "NTFS" || fileSystem == "FAT32" || fileSystem == "FAT" || fileSystem == "exFAT") {
        SetStatusText(doc.operation, "Scanning drive " + doc.operation.currentRootPath);
        PumpMessages(doc);
        try {
          ScanVolume(doc, view, std::string(doc.operation.currentRootPath));
        } catch (...) {
          const CaughtException caught = ClassifyCaughtException();
          FreeVolumeIfLoaded(doc);
          switch (caught.kind) {
            case ExceptionKind::FatalVolume:
              throw;
            case ExceptionKind::SourceShrank:
              ScanMessage(MSG_SOURCE_SHRANK, caught.Text());
              doc.operation.lastScanOutcome = ScanOutcome::Failed;
              break;
            case ExceptionKind::Abort:
            case ExceptionKind::Fault:
            case ExceptionKind::Stopped:
            case ExceptionKind::MalformedPicture:
            case ExceptionKind::OutOfMemory:
            case ExceptionKind::Error:
            case ExceptionKind::Unknown:
              doc.operation.lastScanOutcome = ScanOutcome::Failed;  // the other drives go on
              break;
          }
        }
      }
      SetStatusText(doc.operation, "Ready");
    }
  }
  if (volumeUnusable && !doc.request.driveRoot.empty()) doc.operation.lastScanOutcome = ScanOutcome::Failed;
  if (doc.operation.lastScanOutcome == ScanOutcome::Completed && doc.operation.scanCancelled)
    doc.operation.lastScanOutcome = ScanOutcome::Cancelled;
  UI().Beep(1000, 200);
  UI().Beep(2000, 200);
}
