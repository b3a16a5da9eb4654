#include "recover/low_level_recover.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "exfat/exfat_chain.h"
#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_at_cluster.h"
#include "ntfs/runlist.h"
#include "ntfs/volume_session.h"
#include "recover/recovery_file.h"
#include "recover/recovery_notices.h"
#include "scan/condition.h"
#include "scan/orvane_doc.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "base/volume_extents.h"
#include "fat/fat_table.h"
#include "base/le_reader.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "ntfs/attributes.h"
#include "volume/vcb.h"

namespace {

// The found file's attributes keep their low eight bits, without the hidden bit.
constexpr uint32_t kRecoveredAttributeMask = 0xFD;

// Bytes moved per batch: whole clusters, about kRecoveryBatchBytes, at least one cluster.
uint32_t BatchClusters(uint32_t bytesPerCluster) {
  return std::max<uint32_t>(1, kRecoveryBatchBytes / bytesPerCluster);
}

// Between blocks: when the user asked to stop, the unfinished file is removed
// and the recovery ends.
void StopIfRequested(RecoveryFile& file) {
  if (!UI().StopRequested()) return;
  file.Discard();
  throw RecoveryStopped();
}

// Writes one block; a failure goes to `notices` and ends the recovery.
bool WriteBlock(RecoveryFile& file, Notices& notices, const uint8_t* data, size_t length) {
  StopIfRequested(file);
  if (length == 0) return true;
  if (!data) {
    notices.AddSystemError(ENODATA);  // nothing locates the data (no data attribute)
    return false;
  }
  int error = 0;
  if (file.Write(data, length, &error)) return true;
  notices.AddSystemError(error);
  return false;
}

// Batches of one file's data as it lies in its runs: volume clusters are read
// into one reused buffer, sparse stretches and stretches between runs are
// zeros, and each full buffer is written out. The file ends where its data can
// no longer be found: at the first cluster past the end of the volume (an
// image cut short holds no more of it), or where the runs end before the
// file's size. Nothing is made up to fill it.
class RunCopier {
 public:
  RunCopier(const VCB& vcb, RecoveryFile& file, Notices& notices, uint64_t size)
      : vcb_(vcb),
        file_(file),
        notices_(notices),
        bytesPerCluster_(vcb.BytesPerCluster),
        batchClusters_(BatchClusters(vcb.BytesPerCluster)),
        buffer_(static_cast<size_t>(batchClusters_) * vcb.BytesPerCluster),
        remaining_(size) {}

  bool Done() const { return remaining_ == 0 || ended_; }

  // Adds `count` clusters: from volume cluster `lcn`, or zeros when lcn < 0.
  bool Add(int64_t lcn, uint64_t count) {
    while (count > 0 && remaining_ > 0 && !ended_) {
      uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(count, batchClusters_ - filled_));
      uint8_t* at = buffer_.get() + static_cast<size_t>(filled_) * bytesPerCluster_;
      std::memset(at, 0, static_cast<size_t>(k) * bytesPerCluster_);
      if (lcn >= 0) {
        const int64_t inside = std::min<int64_t>(k, std::max<int64_t>(vcb_.TotalClusters - lcn, 0));
        if (inside > 0)
          notices_.AddRead(ReadClusters(vcb_, lcn, at, static_cast<uint32_t>(inside)), ReadSite::AttributeClusters(vcb_),
                           flushed_ + static_cast<uint64_t>(filled_) * bytesPerCluster_);
        if (inside < k) {
          // Past the end of the volume: the file ends with what it holds.
          filled_ += static_cast<uint32_t>(inside);
          ended_ = true;
          break;
        }
        lcn += k;
      }
      filled_ += k;
      count -= k;
      if (filled_ == batchClusters_ && !Flush()) return false;
    }
    return true;
  }

  // Writes what the buffer holds (never past the file's size).
  bool Flush() {
    uint64_t bytes = std::min<uint64_t>(remaining_, static_cast<uint64_t>(filled_) * bytesPerCluster_);
    filled_ = 0;
    if (!WriteBlock(file_, notices_, buffer_.get(), static_cast<size_t>(bytes))) return false;
    remaining_ -= bytes;
    flushed_ += bytes;
    return true;
  }

  // The last write: what the buffer holds. A file whose runs end before its
  // size ends there.
  bool Finish() { return filled_ == 0 || Flush(); }

 private:
  const VCB& vcb_;
  RecoveryFile& file_;
  Notices& notices_;
  const uint32_t bytesPerCluster_;
  const uint32_t batchClusters_;
  PageBuffer buffer_;
  uint32_t filled_ = 0;
  uint64_t remaining_;
  uint64_t flushed_ = 0;  // bytes of the file written so far: where the buffer starts in the file
  bool ended_ = false;  // a cluster past the end of the volume was reached
};

// Copies `size` bytes of an uncompressed non-resident data attribute, run by
// run through every piece of it.
bool CopyRunData(const VCB& vcb, RecoveryFile& file, Notices& notices, const AttributePieces& data, uint64_t size) {
  RunCopier copier(vcb, file, notices, size);
  int64_t next = 0;  // the next cluster-in-file to fill
  for (const ByteSpan piece : data.all()) {
    size_t cursor = kRunListStart;
    Run run;
    while (!copier.Done() && NextRun(piece, cursor, run, vcb.IsRawVolume)) {
      // The runs must go forward; a run list that goes back ends the data.
      if (run.vcn < next || run.length < 0 || run.compressedTail < 0) return copier.Finish();
      if (!copier.Add(-1, static_cast<uint64_t>(run.vcn - next))) return false;  // unmapped stretch
      if (!copier.Add(run.lcn, static_cast<uint64_t>(run.length))) return false;
      if (!copier.Add(-1, static_cast<uint64_t>(run.compressedTail))) return false;
      next = run.vcn + run.length + run.compressedTail;
      run.vcn = next;
    }
  }
  return copier.Finish();
}

// Copies `size` bytes of the data attribute (every piece of it) in batches.
bool CopyAttributeData(VolumeSession& session, RecoveryFile& file, Notices& notices, const AttributePieces& data,
                       uint64_t size) {
  const uint32_t bytesPerCluster = session.Vcb->BytesPerCluster;
  // Batches start at multiples of the batch size, so a compressed file's
  // compression units (16 clusters of at most 4 KiB) are always read whole.
  const uint64_t batchBytes = static_cast<uint64_t>(BatchClusters(bytesPerCluster)) * bytesPerCluster;
  for (uint64_t offset = 0; offset < size; offset += batchBytes) {
    const uint32_t length = static_cast<uint32_t>(std::min(batchBytes, size - offset));
    PageBuffer block;
    std::vector<ByteRange> unreadable;
    if (!data.empty())
      block = Find_Attr_Data(session, data.all(), static_cast<int64_t>(offset), length, false, nullptr, &unreadable);
    for (const ByteRange& lost : unreadable) notices.AddUnreadable(offset + lost.first, lost.length);
    if (!WriteBlock(file, notices, block.get(), length)) return false;
  }
  return true;
}

// Copies `size` bytes from consecutive volume clusters starting at `first`.
// Clusters at or past `endCluster` are outside the volume: the file ends there.
bool CopyConsecutiveClusters(VCB& vcb, RecoveryFile& file, Notices& notices, int64_t first, int64_t endCluster,
                             uint64_t size) {
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  PageBuffer buffer(static_cast<size_t>(batchClusters) * bytesPerCluster);
  int64_t cluster = first;
  uint64_t remaining = size;
  while (remaining > 0) {
    if (cluster < 0 || cluster >= endCluster) break;
    uint64_t wantedClusters = (remaining + bytesPerCluster - 1) / bytesPerCluster;
    uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>({wantedClusters, batchClusters, static_cast<uint64_t>(endCluster - cluster)}));
    std::memset(buffer.get(), 0, static_cast<size_t>(count) * bytesPerCluster);
    notices.AddRead(ReadClusters(vcb, cluster, buffer.get(), count), ReadSite::Cluster(vcb), size - remaining);
    uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(count) * bytesPerCluster);
    if (!WriteBlock(file, notices, buffer.get(), static_cast<size_t>(bytes))) return false;
    remaining -= bytes;
    cluster += count;
  }
  return true;
}

// Copies `size` bytes from the clusters of `extents`, in their order, each
// stretch read in batches. A stretch that reaches outside the volume's
// clusters [firstValid, endCluster) ends the file there: the data is not
// on the volume.
bool CopyExtents(VCB& vcb, RecoveryFile& file, Notices& notices, const VolumeExtents& extents, int64_t firstValid,
                 int64_t endCluster, uint64_t size) {
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  PageBuffer buffer(static_cast<size_t>(batchClusters) * bytesPerCluster);
  uint64_t remaining = size;
  for (const VolumeExtent& extent : extents) {
    int64_t cluster = extent.first;
    uint64_t left = extent.count;
    while (remaining > 0 && left > 0) {
      if (cluster < firstValid || cluster >= endCluster) return true;
      const uint64_t wanted = (remaining + bytesPerCluster - 1) / bytesPerCluster;
      const auto count = static_cast<uint32_t>(
          std::min<uint64_t>({wanted, left, batchClusters, static_cast<uint64_t>(endCluster - cluster)}));
      std::memset(buffer.get(), 0, static_cast<size_t>(count) * bytesPerCluster);
      notices.AddRead(ReadClusters(vcb, cluster, buffer.get(), count), ReadSite::Cluster(vcb), size - remaining);
      const uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(count) * bytesPerCluster);
      if (!WriteBlock(file, notices, buffer.get(), static_cast<size_t>(bytes))) return false;
      remaining -= bytes;
      cluster += count;
      left -= count;
    }
  }
  return true;
}

// The FAT deleted-file rule: the first cluster, then each next cluster that
// the FAT marks free, wrapping from past the last cluster to cluster 2, once
// round the volume at most. On an image cut short (it holds fewer clusters
// than its FAT describes) the file ends at the image's end instead of wrapping.
bool CopyFreeFatClusters(VCB& vcb, RecoveryFile& file, Notices& notices, uint32_t first, uint64_t size) {
  const FatTable fat(vcb);
  // The FAT describes clusters 2 .. NumberOfClusters + 1; the volume may say
  // fewer (TotalClusters, no more than the device holds), and neither may be passed.
  const int64_t fatClusters =
      std::min<int64_t>(vcb.TotalClusters, static_cast<int64_t>(vcb.AllocationSupport.NumberOfClusters));
  const uint32_t lastCluster = static_cast<uint32_t>(std::max<int64_t>(fatClusters + 1, 2));
  const bool cutShort = vcb.TotalClusters < static_cast<int64_t>(vcb.AllocationSupport.NumberOfClusters);
  FreeFatClusters next(fat, first, lastCluster, !cutShort);

  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  PageBuffer buffer(static_cast<size_t>(batchClusters) * bytesPerCluster);
  std::vector<uint32_t> clusters;
  clusters.reserve(batchClusters);

  uint32_t cluster = next.Next();
  uint64_t remaining = size;
  while (remaining > 0 && cluster != 0) {
    // Gather the next batch of clusters, then read each consecutive stretch at once.
    clusters.clear();
    uint64_t wantedClusters = (remaining + bytesPerCluster - 1) / bytesPerCluster;
    while (cluster != 0 && clusters.size() < std::min<uint64_t>(wantedClusters, batchClusters)) {
      clusters.push_back(cluster);
      cluster = next.Next();
    }
    std::memset(buffer.get(), 0, clusters.size() * bytesPerCluster);
    for (size_t i = 0; i < clusters.size();) {
      size_t j = i + 1;
      while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1) ++j;
      notices.AddRead(ReadClusters(vcb, clusters[i], buffer.get() + i * bytesPerCluster, static_cast<uint32_t>(j - i)),
                      ReadSite::Cluster(vcb), size - remaining + static_cast<uint64_t>(i) * bytesPerCluster);
      i = j;
    }
    uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(clusters.size()) * bytesPerCluster);
    if (!WriteBlock(file, notices, buffer.get(), static_cast<size_t>(bytes))) return false;
    remaining -= bytes;
  }
  return true;
}

bool RecoverFromFat(const COrvaneDoc& document, VCB& vcb, RecoveryFile& file, Notices& notices, int32_t firstCluster,
                    uint64_t size) {
  const VCB* Vcb = &vcb;
  if (size == 0) return true;
  const uint32_t cluster = static_cast<uint32_t>(firstCluster);
  // The volume's own clusters: an image cut short holds fewer (TotalClusters),
  // which is no inconsistency; a first cluster past them is.
  const int64_t volumeClusters =
      std::max<int64_t>(Vcb->TotalClusters, static_cast<int64_t>(Vcb->AllocationSupport.NumberOfClusters));
  QCHECK_TEXT(firstCluster > 1, "cluster>1");
  QCHECK_TEXT(static_cast<int64_t>(cluster) <= volumeClusters + 1, "cluster<=Vcb->TotalClusters+1");
  // Ignored: a first cluster outside the data area locates nothing to copy;
  // one past the end of an image cut short, nothing the image holds.
  if (firstCluster < 2 || static_cast<int64_t>(cluster) > Vcb->TotalClusters + 1) return true;
  if (document.request.scanMethod == ScanMethod::DeletedFiles)
    return CopyFreeFatClusters(vcb, file, notices, cluster, size);
  // Cluster scan and picture rescue: consecutive clusters, whatever the FAT says.
  return CopyConsecutiveClusters(vcb, file, notices, cluster, Vcb->TotalClusters + 2, size);
}

// The clusters `clusters` in order, consecutive ones read together, until
// `size` bytes are written.
bool CopyClusterList(VCB& vcb, RecoveryFile& file, Notices& notices, const std::vector<uint32_t>& clusters,
                     uint64_t size) {
  const uint32_t bytesPerCluster = vcb.BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  PageBuffer buffer(static_cast<size_t>(batchClusters) * bytesPerCluster);
  uint64_t remaining = size;
  size_t i = 0;
  while (remaining > 0 && i < clusters.size()) {
    uint32_t count = 1;
    while (i + count < clusters.size() && count < batchClusters && clusters[i + count] == clusters[i] + count) ++count;
    std::memset(buffer.get(), 0, static_cast<size_t>(count) * bytesPerCluster);
    notices.AddRead(ReadClusters(vcb, clusters[i], buffer.get(), count), ReadSite::Cluster(vcb), size - remaining);
    const uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(count) * bytesPerCluster);
    if (!WriteBlock(file, notices, buffer.get(), static_cast<size_t>(bytes))) return false;
    remaining -= bytes;
    i += count;
  }
  return true;
}

// exFAT: a file kept through the FAT (`fatChain`) follows its chain while the
// FAT still links every cluster it needs; a contiguous (NoFatChain) file, one
// whose chain the driver cleared, and every file of a cluster scan or picture
// rescue (the FAT is a newer one) are read as consecutive clusters.
bool RecoverFromExfat(const COrvaneDoc& document, VCB& vcb, RecoveryFile& file, Notices& notices, int32_t firstCluster,
                      bool fatChain, uint64_t size) {
  if (size == 0) return true;
  size = std::min(size, VolumeDataBytes(vcb));
  const uint32_t first = static_cast<uint32_t>(firstCluster);
  if (firstCluster < 2 || first > uint64_t{vcb.Exfat.ClusterCount} + 1) return true;
  if (fatChain && document.request.scanMethod == ScanMethod::DeletedFiles) {
    const FatTable fat(vcb);
    const uint64_t needed = ExfatClustersFor(vcb, size);
    const ExfatClusters chain = ExfatStreamClusters(vcb, &fat, first, size, false, needed);
    if (chain.clusters.size() == needed) return CopyClusterList(vcb, file, notices, chain.clusters, size);
  }
  return CopyConsecutiveClusters(vcb, file, notices, first, vcb.TotalClusters + 2, size);
}

}  // namespace

FreeFatClusters::FreeFatClusters(const FatTable& fat, uint32_t first, uint32_t lastCluster, bool wrap)
    : fat_(fat),
      lastCluster_(lastCluster),
      wrap_(wrap),
      current_(first),
      stepsLeft_(lastCluster >= 2 ? static_cast<uint64_t>(lastCluster) - 2 : 0) {}

uint32_t FreeFatClusters::Next() {
  if (!started_) {
    started_ = true;
    return current_;  // the first cluster is taken whatever the FAT says
  }
  // Clusters 2 .. lastCluster less the first: the search stops before it
  // comes round to the first cluster again.
  while (stepsLeft_ > 0) {
    --stepsLeft_;
    if (current_ >= lastCluster_ && !wrap_) break;
    current_ = (current_ >= lastCluster_ || current_ < 2) ? 2 : current_ + 1;
    if (fat_.EntryIsFree(current_)) return current_;
  }
  return 0;
}

RecoveryResult LowLevelRecover(COrvaneDoc& document, const RecoveryRequest& request) {
  const FoundFileList& list = document.foundFileList;
  const size_t item = static_cast<size_t>(request.itemNum);
  const uint32_t attributes = list.fileAttrArray[item] & kRecoveredAttributeMask;
  uint64_t size = list.fileSizeArray[item];
  FILETIME lastWrite;
  lastWrite.dwHighDateTime = list.fileTimeHighArray[item];
  lastWrite.dwLowDateTime = list.fileTimeLowArray[item];
  const char entryDrive = list.driveArray[item];
  const int32_t mftNum = request.mftNum;
  const int32_t recordCluster = request.recordCluster;
  const int32_t firstCluster = request.firstCluster;

  VolumeSession* session = document.operation.loadedVolume.get();
  QCHECK_TEXT(session && session->Vcb->RootPath[0] == entryDrive, "Vcb->RootPath[0] == fileDirArray[itemNum][0]");
  QCHECK_TEXT(document.operation.DefragInProgress(), "DefragInProgress");
  if (!session || session->Vcb->BytesPerCluster == 0) throw std::runtime_error("No volume is loaded");
  // Ignoring the check does not make another volume's clusters this file's data.
  if (session->Vcb->RootPath[0] != entryDrive)
    throw std::runtime_error("The entry was found on another drive than the one loaded");
  VCB& vcb = *session->Vcb;

  std::string directory = request.directory;
  std::string name = request.name;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  if (!name.empty() && name[0] == '?') name[0] = '~';

  Notices notices(request.showFailures ? Notices::Mode::Show : Notices::Mode::Keep);
  RecoveryFile file;
  // The copy's end without an exception: whether the file was written, and
  // what was said of it. A file none of whose bytes could be read is not
  // left behind: it would hold nothing but zeros.
  auto finish = [&](bool written) {
    RecoveryResult result{written, notices.all(), NormalizedRanges(notices.unreadable(), size)};
    if (written && size > 0 && !result.unreadable.empty() && result.unreadable.front().first == 0 &&
        result.unreadable.front().length == size) {
      file.Discard();
      result.written = false;
      result.nothingReadable = true;
    }
    result.path = file.Path();
    result.bytes = file.BytesWritten();
    if (result.written) result.sha256 = file.WrittenSha256();
    return result;
  };

  file.CountWritesIn(request.progress);
  auto create = [&] {
    return CreateRecoveryFile(file, directory, name, attributes, &lastWrite, request.makeUnique, request.names,
                              &notices, &request.folders);
  };
  // A picture found in pieces: exactly its clusters, whatever the file system.
  const VolumeExtents* extents = list.ExtentsOf(item);
  if (extents && mftNum <= 0 && recordCluster <= 0) {
    if (!create()) return finish(false);
    size = std::min(size, VolumeDataBytes(vcb));
    const int64_t firstValid = vcb.IsFatVolume ? 2 : 0;
    const int64_t endCluster = vcb.IsFatVolume ? vcb.TotalClusters + 2 : vcb.TotalClusters;
    if (!CopyExtents(vcb, file, notices, *extents, firstValid, endCluster, size)) return finish(false);
    return finish(file.Close(&notices));
  }
  if (vcb.IsExfatVolume && vcb.IsFatVolume) {
    if (!create()) return finish(false);
    if (!RecoverFromExfat(document, vcb, file, notices, firstCluster, list.fatChainArray[item] != 0, size))
      return finish(false);
    return finish(file.Close(&notices));
  }
  if (vcb.IsFatVolume) {
    if (!create()) return finish(false);
    // No file on the volume is larger than its data area.
    size = std::min(size, VolumeDataBytes(vcb));
    if (!RecoverFromFat(document, vcb, file, notices, firstCluster, size)) return finish(false);
    return finish(file.Close(&notices));
  }

  // NTFS: find the record that describes the file, if any.
  RecordAtCluster clusterRecord;
  MftRecordPtr numberedRecord;
  ByteSpan record;
  if (recordCluster > 0) {
    // The record where the cluster scan found it, read and checked as the scan did.
    clusterRecord = ReadRecordAtCluster(vcb, recordCluster, mftNum);
    if (clusterRecord.read.HasUnreadable())
      TellOfUnreadableSectors(vcb, clusterRecord.read);  // no record, nothing to copy
    else
      notices.AddRead(clusterRecord.read, ReadSite::Cluster(vcb), 0);
    if (!clusterRecord.ok()) throw std::runtime_error("Could not read MFT in LowLevelRecover");
    record = clusterRecord.record();
  } else if (mftNum > 0) {
    if (!vcb.IsRawVolume)
      QCHECK_TEXT(!session->mftbitmapptr.Test(static_cast<uint32_t>(mftNum)), "!mftbitmapptr[mftNum]");
    numberedRecord = MftRecordPtr(*session, static_cast<uint32_t>(mftNum));
    if (numberedRecord.empty()) throw std::runtime_error("Could not read MFT in LowLevelRecover");
    record = numberedRecord.record();
  }

  bool compressed = false;
  AttributePieces data;  // keeps the extension records holding the data attribute alive
  if (!record.empty()) {
    ByteSpan standardInfo = FindAttribute(*session, record, ntfs::kAttrStandardInformation, nullptr, 0);
    if (!standardInfo.empty() && !AttrIsNonResident(standardInfo)) {
      ByteSpan value = ResidentValue(standardInfo);
      if (Fits(value, ntfs::kSiFileAttributes, 4))
        compressed = le32(value, ntfs::kSiFileAttributes) & ntfs::kFileAttributeCompressed;
    }
    data = FindAttributePieces(*session, record, ntfs::kAttrData, nullptr, recordCluster > 0 ? -1 : mftNum);
  }
  const ByteSpan dataAttribute = data.first();

  if (!create()) return finish(false);
  if (compressed) file.MarkCompressed();

  // Data that is neither sparse nor compressed is never longer than the volume.
  const bool nonResident = AttrIsNonResident(dataAttribute);
  if (record.empty() || (nonResident && !NtfsDataMayExceedVolume(dataAttribute)))
    size = std::min(size, VolumeDataBytes(vcb));

  bool copied = true;
  if (record.empty())
    copied = CopyConsecutiveClusters(vcb, file, notices, firstCluster, vcb.TotalClusters, size);
  else if (nonResident && (AttrFlags(dataAttribute) & ntfs::kAttrFlagCompressionMask) == 0)
    copied = CopyRunData(vcb, file, notices, data, size);
  else
    copied = CopyAttributeData(*session, file, notices, data, size);
  if (!copied) return finish(false);
  return finish(file.Close(&notices));
}
