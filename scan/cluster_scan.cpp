#include "scan/cluster_scan.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <optional>
#include <vector>

#include "fat/fat_boot_sector.h"
#include "ntfs/mft_record_check.h"
#include "ntfs/record_at_cluster.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_header.h"
#include "ntfs/volume_session.h"
#include "resources/strings.h"
#include "scan/cluster_reader.h"
#include "base/content_kind.h"
#include "exfat/exfat_entry_set.h"
#include "exfat/exfat_layout.h"
#include "scan/exfat_scan.h"
#include "scan/fat_scan.h"
#include "fat/fat_directory_cluster.h"
#include "fat/fat_directory_trace.h"
#include "scan/fat_found_folders.h"
#include "scan/found_directories.h"
#include "scan/ntfs_scan.h"
#include "scan/orvane_doc.h"
#include "scan/picture_start.h"
#include "scan/picture_steps.h"
#include "scan/previous_format.h"
#include "volume/device_bytes.h"
#include "scan/scan_driver.h"
#include "scan/wait_dialog.h"
#include "ui/user_interface.h"
#include "volume/page_buffer.h"
#include "volume/raw_io.h"

namespace {

constexpr int kProgressRange = 32767;
// Records below this number are the file system's own files (the MFT, the
// log file, the bitmaps ...), not files a user lost.
constexpr int64_t kFirstUserRecord = 16;
// The system directory $Extend.
constexpr uint32_t kExtendDirectoryRecord = 11;
// How far past the data a FAT folder's entries claim its next cluster is
// looked for (other folders' files written meanwhile lie between).
constexpr uint64_t kFolderWindowBytes = 64u << 20;
// A FAT directory holds at most 65536 entries.
constexpr uint64_t kMaxDirectoryBytes = 65536u * 32;

// True when `bytes` holds a whole exFAT file entry set whose checksum
// matches: a File entry, its Stream Extension and its name entries. Random
// data passes this only by a 16-bit checksum's chance after the structure.
bool HoldsExfatEntrySet(ByteSpan bytes) {
  const size_t count = bytes.size() / exfat::kEntrySize;
  for (size_t i = 0; i < count; ++i) {
    if ((bytes[i * exfat::kEntrySize] & 0x7F) != (exfat::kTypeFile & 0x7F)) continue;
    const ExfatEntrySet set = DecodeExfatEntrySet(bytes, i);
    if (set.kind == ExfatEntryKind::File && set.checksumMatches) return true;
  }
  return false;
}

std::string WaitText(const VCB& vcb) {
  const char letter = vcb.RootPath[0];
  if (vcb.IsWholeSource) return std::string("Scanning every sector of drive ") + letter + ": for pictures";
  if (vcb.IsExfatVolume) return FormatText("Scanning all clusters of exFAT drive %c, Please wait...", letter);
  if (vcb.IsFatVolume) {
    const std::string format = LoadStringOr(IDS_SCANNING_ALL_CLUSTERS_FAT, LoadString(IDS_SCANNING_FAT));
    return FormatText(format.c_str(), FatSizeOfVolume(*vcb.pBpb), letter);
  }
  const std::string format = LoadStringOr(IDS_SCANNING_ALL_CLUSTERS_NTFS, LoadString(IDS_SCANNING_NTFS));
  return FormatText(format.c_str(), letter);
}

// One run of the walk.
class ClusterWalk {
 public:
  ClusterWalk(COrvaneDoc& doc, ListObserver* view, VolumeSession& session)
      : doc_(doc), view_(view), session_(session), vcb_(*session.Vcb), ntfs_(doc, view, session),
        lostPath_(std::string(vcb_.RootPath) + "?"),
        fatFolders_(lostPath_, kFolderWindowBytes / std::max<uint32_t>(1, vcb_.BytesPerCluster),
                    vcb_.pBpb && IsFat32(*vcb_.pBpb)) {
    ntfs_.UseFoundDirectories(&directories_);
    ntfs_.CollectLostPaths(&lostPaths_);
    pictures_ = doc.request.scanMethod == ScanMethod::PictureRescue;
  }

  // Walks the volume (of a whole source, the stretches it is carved in);
  // false when the user quit.
  bool Run() {
    const ClusterRange whole = ClusterScanRange(vcb_.TotalClusters, vcb_.IsFatVolume);
    if (whole.first > whole.last || vcb_.BytesPerCluster == 0) return true;
    const std::vector<ClusterRange> ranges = WalkedRanges(vcb_, whole);
    int64_t span = 0;
    for (const ClusterRange& range : ranges) span += range.last - range.first + 1;
    int64_t done = 0;
    for (const ClusterRange& range : ranges) {
      if (!RunRange(range, done, span)) return false;
      if (doc_.operation.scanCancelled) break;
      done += range.last - range.first + 1;
    }
    return true;
  }

  // The clusters of `range`, `done` of the walk's `span` clusters walked before it.
  bool RunRange(const ClusterRange& range, int64_t done, int64_t span) {
    const int64_t total = vcb_.TotalClusters;
    ClusterBatchReader reader(vcb_, range.first, range.last);
    for (int64_t cluster = range.first; cluster <= range.last; ++cluster) {
      if (ShowsClusterCounter(cluster, total)) {
        UI().WaitSetText(IDC_WAIT_COUNTER,
                         FormatText("Cluster  %ld  of  %ld ", static_cast<long>(cluster), static_cast<long>(total)));
      }
      if (cluster % 100 == 0)
        UI().WaitSetPos(static_cast<int>((done + cluster - range.first) * kProgressRange / span));
      if (cluster % 10 == 0 && PumpMessages(doc_)) return false;
      if (doc_.operation.scanCancelled) break;

      ByteSpan bytes;
      try {
        bytes = reader.Cluster(cluster);
      } catch (const std::invalid_argument&) {
        continue;  // an unreadable cluster, reported: it costs what it holds, and the walk goes on
      }
      if (bytes.empty()) continue;  // unreadable: reported by the reader, nothing to look at
      const ContentKind kind = ClassifyContent(bytes);
      if (pictures_ && IsPictureKind(kind)) {
        AddPictureStart(doc_, view_, kind, cluster, lostPath_, &reader);
        continue;  // a picture's first cluster is neither a record nor a directory
      }
      // Records and directories name clusters of a volume whose start is not known here.
      if (vcb_.IsWholeSource) continue;
      if (vcb_.IsExfatVolume) {
        if (HoldsExfatEntrySet(bytes)) ExamineExfatDirectory(reader, bytes, cluster);
      } else if (vcb_.IsFatVolume) {
        if (kind == ContentFatDirectory) ExamineDirectory(reader, bytes, cluster);
        else ExamineLaterCluster(reader, bytes, cluster);
      } else if (!doc_.request.bySector || doc_.request.previousFormatIsFat == false) {
        // Read in sectors, only the records of a former NTFS can be placed.
        ExamineRecords(reader, bytes, cluster);
      }
    }
    return true;
  }

  // After the walk: the paths learnt late. Nothing is read again.
  void FixPaths() {
    if (vcb_.IsFatVolume && !vcb_.IsExfatVolume && vcb_.BytesPerCluster > 0)
      fatFolders_.LinkLaterClusters(session_.fatImage,
                                    std::max<uint64_t>(1, kMaxDirectoryBytes / vcb_.BytesPerCluster));
    const size_t changed = fatFolders_.FixPaths(doc_.foundFileList) + ntfs_.FixLostPaths(lostPaths_);
    if (changed > 0 && view_) view_->SetItemCount(static_cast<int32_t>(doc_.foundFileList.size()), 0);
  }

 private:
  // A cluster of an exFAT directory: its entry sets are listed (live ones
  // too: the directory's own entry is lost) and its folders followed.
  void ExamineExfatDirectory(const ClusterBatchReader& reader, ByteSpan bytes, int64_t cluster) {
    const uint32_t at[1] = {static_cast<uint32_t>(cluster)};
    ScanExfatDirectory(doc_, view_, session_, bytes, at, lostPath_, true, &reader);
  }

  // A folder's first cluster, scanned once: not again when a folder met
  // before (as its parent, or through any entry) scanned it already.
  void ExamineDirectory(const ClusterBatchReader& reader, ByteSpan bytes, int64_t cluster) {
    const auto first = static_cast<uint32_t>(cluster);
    if (fatFolders_.MarkScanned(first)) return;
    fatFolders_.FolderHead(TraceDirectoryCluster(bytes, first, vcb_.BytesPerCluster, FatLimits()), bytes);
    fatFolders_.BeginFolder(first, doc_.foundFileList.size());
    ScanFatDirectory(doc_, view_, session_, bytes, lostPath_, vcb_.BytesPerCluster / 32, true, first, &reader,
                     &fatFolders_);
    fatFolders_.EndFolder(doc_.foundFileList.size());
  }

  // A cluster of directory entries without "." and "..": the later cluster of
  // a folder, listed here under the lost path and linked to its folder after
  // the walk.
  void ExamineLaterCluster(const ClusterBatchReader& reader, ByteSpan bytes, int64_t cluster) {
    const auto at = static_cast<uint32_t>(cluster);
    const FatClusterLimits limits = FatLimits();
    const DirectoryClusterKind kind = ClassifyDirectoryCluster(bytes, limits).kind;
    if (kind != DirectoryClusterKind::Continuation && kind != DirectoryClusterKind::LastContinuation) return;
    if (fatFolders_.MarkScanned(at)) return;
    fatFolders_.LaterCluster(TraceDirectoryCluster(bytes, at, vcb_.BytesPerCluster, limits), bytes);
    fatFolders_.BeginFolder(at, doc_.foundFileList.size());
    ScanFatDirectory(doc_, view_, session_, bytes, lostPath_, vcb_.BytesPerCluster / 32, true, at, &reader,
                     &fatFolders_);
    fatFolders_.EndFolder(doc_.foundFileList.size());
  }

  FatClusterLimits FatLimits() const {
    return FatClusterLimits{static_cast<uint32_t>(vcb_.TotalClusters + 1), IsFat32(*vcb_.pBpb)};
  }

  // Every record that starts in the cluster: the cluster's first bytes, and
  // when records are smaller than a cluster, each record-sized slot after it.
  // Each is checked by the rule of every reader of a record at a cluster
  // (ntfs/record_at_cluster.h).
  void ExamineRecords(ClusterBatchReader& reader, ByteSpan bytes, int64_t cluster) {
    const uint32_t recordBytes = vcb_.BytesPerFileRecordSegment;
    if (recordBytes == 0) {
      // No record size (a volume that is not NTFS now): the record is as long
      // as its update sequence says.
      if (ClassifyContent(bytes) == ContentMftRecord) Examine(MutableCopy(bytes), cluster);
      return;
    }
    if (recordBytes >= vcb_.BytesPerCluster) {
      if (ClassifyContent(bytes) != ContentMftRecord) return;
      ByteSpan whole = reader.Clusters(cluster, RecordClusters(vcb_));
      if (!whole.empty()) {
        Examine(MutableCopy(whole.subspan(0, recordBytes)), cluster);
        return;
      }
      RecordAtCluster found = ReadRecordAtCluster(vcb_, cluster, -1);
      if (!found.read.ok()) return;  // runs past the volume's end
      ExamineChecked(found.record(), found.check.verdict, cluster);
      return;
    }
    for (size_t offset = 0; offset + recordBytes <= bytes.size(); offset += recordBytes) {
      ByteSpan slot = bytes.subspan(offset, recordBytes);
      if (ClassifyContent(slot) == ContentMftRecord) Examine(MutableCopy(slot), cluster);
    }
  }

  // `bytes` copied into the record buffer, which the fixups may change.
  MutableByteSpan MutableCopy(ByteSpan bytes) {
    if (record_.size() < bytes.size()) record_ = PageBuffer(bytes.size());
    std::memcpy(record_.get(), bytes.data(), bytes.size());
    return MutableByteSpan(record_.get(), bytes.size());
  }

  void Examine(MutableByteSpan record, int64_t cluster) {
    const ClusterRecordCheck check = CheckClusterRecord(record, vcb_.BytesPerFileRecordSegment);
    ExamineChecked(ByteSpan(record.data(), check.size), check.verdict, cluster);
  }

  // The record is decoded once; the $Extend test, the found directories and
  // the listing all take that one decoding.
  void ExamineChecked(ByteSpan bytes, RecordVerdict verdict, int64_t cluster) {
    if (verdict != RecordVerdict::Ok) return;  // "BAAD" and the like: skipped silently
    const int64_t number = RecordNumberInHeader(bytes);
    if (number >= 0 && number < kFirstUserRecord) return;
    const MftRecordFile decoded = DecodeMftRecord(session_, bytes, number, cluster);
    if (IsSystemExtension(decoded)) return;
    RememberDirectory(decoded, number);
    try {
      ntfs_.ExamineMftRecord(bytes, decoded, number, cluster);
    } catch (const DamagedStructure&) {
      // A field of this record points outside it: skipped like any damaged record.
    }
  }

  // A file of the file system's own $Extend directory ($Quota, $ObjId,
  // $Reparse ...): part of the file system, like the records below 16.
  static bool IsSystemExtension(const MftRecordFile& decoded) {
    return decoded.verdict == MftRecordFile::Verdict::File && decoded.parent == kExtendDirectoryRecord &&
           !decoded.file.name.empty() && decoded.file.name[0] == '$';
  }

  void RememberDirectory(const MftRecordFile& decoded, int64_t number) {
    if (number < 0) return;
    if (decoded.verdict != MftRecordFile::Verdict::File || !(decoded.flags & ntfs::kRecordFlagDirectory)) return;
    FoundDirectories::Directory directory{decoded.file.name, decoded.parent, decoded.parentSequence, decoded.sequence,
                                          (decoded.flags & ntfs::kRecordFlagInUse) != 0};
    if (directories_.Add(static_cast<uint32_t>(number), std::move(directory)))
      ntfs_.DirectoryFound(static_cast<uint32_t>(number));  // the paths it completes are rebuilt after the walk
  }

  COrvaneDoc& doc_;
  ListObserver* view_;
  VolumeSession& session_;
  VCB& vcb_;
  NtfsScan ntfs_;
  FoundDirectories directories_;
  std::string lostPath_;
  FatFoundFolders fatFolders_;
  std::vector<NtfsScan::LostPath> lostPaths_;  // NTFS entries listed before their directories were met
  bool pictures_ = false;  // picture rescue: picture starts are listed too
  PageBuffer record_;
};

}  // namespace

std::vector<ClusterRange> WalkedRanges(const VCB& vcb, const ClusterRange& whole) {
  if (!vcb.IsWholeSource || vcb.CarvedStretches.empty()) return {whole};
  std::vector<ClusterRange> ranges;
  for (const SectorStretch& stretch : vcb.CarvedStretches) {
    const int64_t first = std::max(whole.first, stretch.first);
    const int64_t last = std::min(whole.last, stretch.first + stretch.count - 1);
    if (first <= last) ranges.push_back({first, last});
  }
  return ranges;
}

ClusterRange ClusterScanRange(int64_t totalClusters, bool fatVolume) {
  if (totalClusters <= 1) return {};
  if (fatVolume) return {2, totalClusters + 1};
  return {1, totalClusters - 1};
}

bool ShowsClusterCounter(int64_t cluster, int64_t totalClusters) {
  return cluster < 100 || cluster % 100 == 0 || cluster > totalClusters - 1000;
}


void ScanClusters(COrvaneDoc& doc, ListObserver* view, VolumeSession& session) {
  VCB& vcb = *session.Vcb;
  // A source without a file system has no former one to ask about.
  std::optional<FilesystemFormatAnswer> answer = vcb.IsWholeSource
                                                     ? std::optional<FilesystemFormatAnswer>(PresetFormatAnswer(vcb))
                                                     : UI().AskFilesystemFormat(PresetFormatAnswer(vcb));
  if (!answer) return;
  const bool fatNow = vcb.IsFatVolume;
  RecordPreviousFormat(doc.request, vcb, *answer);
  ReadAsPreviouslyFormatted(vcb, doc.request, VolumeDeviceBytes(vcb.hVolume));
  if (doc.request.scanMethod == ScanMethod::PictureRescue) doc.request.listStyle = UI().AskListStyle() == 0 ? 0 : 1;

  WaitDialogScope wait;
  UI().WaitSetText(IDC_WAIT_TEXT, doc.request.bySector
                                      ? FormatText("Scanning all sectors of drive %c, Please wait...", vcb.RootPath[0])
                                      : WaitText(vcb));
  UI().WaitSetRange(0, kProgressRange);
  UI().WaitSetPos(1);

  // The FAT directory scan reads the FAT the volume has now (formatted anew,
  // it marks the old clusters free); a volume that is not FAT now has none.
  if (fatNow && vcb.IsFatVolume && !session.fatImage.loaded()) session.fatImage.Load();

  doc.operation.pictureClaims.Clear();
  const size_t firstItem = doc.foundFileList.size();
  ClusterWalk walk(doc, view, session);
  if (!walk.Run()) return;  // the user quit: the counter stays as it was
  walk.FixPaths();
  if (doc.request.scanMethod == ScanMethod::PictureRescue && !doc.operation.scanCancelled &&
      !RejoinDamagedPictures(doc, view, firstItem))
    return;
  UI().WaitSetText(IDC_WAIT_COUNTER, "");
}
