#include "recover/low_level_recover.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ntfs/attributes.h"
#include "ntfs/fixups.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist.h"
#include "ntfs/volume_load.h"
#include "recover/recovery_file.h"
#include "recover/recovery_progress.h"
#include "scan/orvane_doc.h"
#include "volume/checks.h"
#include "volume/fat_table.h"
#include "volume/le_reader.h"
#include "volume/raw_io.h"
#include "volume/vcb.h"

namespace {

// The found file's attributes keep their low eight bits, without the hidden bit.
constexpr uint32_t kRecoveredAttributeMask = 0xFD;
// The compressed bit of the standard information's file attributes.
constexpr uint32_t kFileAttributeCompressed = 0x800;
// Offset of the file attributes inside the standard information's value.
constexpr uint32_t kStandardInfoFileAttributes = 0x20;

struct BufferDeleter {
  void operator()(uint8_t* p) const { FreeBuffer(p); }
};
using Buffer = std::unique_ptr<uint8_t, BufferDeleter>;

// Bytes moved per batch: whole clusters, about kRecoveryBatchBytes, at least one cluster.
uint32_t BatchClusters(uint32_t bytesPerCluster) {
  return std::max<uint32_t>(1, kRecoveryBatchBytes / bytesPerCluster);
}

// Writes one block; a failure is shown and ends the recovery.
bool WriteBlock(RecoveryFile& file, const uint8_t* data, size_t length) {
  if (length == 0) return true;
  if (!data) {
    SetLastError(ENODATA);  // nothing locates the data (no data attribute)
    ShowLastError();
    return false;
  }
  if (file.Write(data, length)) {
    RecoveryProgress::NoteBytesWritten(length);
    return true;
  }
  ShowLastError();
  return false;
}

// The record read from the cluster where the cluster scan found it: the record
// at the start of that cluster, after its fixups.
Buffer ReadRecordFromCluster(int32_t recordCluster, size_t& recordBytes) {
  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  const uint32_t recordSize = Vcb->BytesPerFileRecordSegment;
  uint32_t clusters = recordSize > bytesPerCluster ? recordSize / bytesPerCluster : 1;
  if (static_cast<uint64_t>(clusters) * bytesPerCluster < recordSize) ++clusters;
  const size_t bufferBytes = static_cast<size_t>(clusters) * bytesPerCluster;
  Buffer buffer(AllocBuffer(bufferBytes));
  Read_Cluster(Vcb->hVolume, recordCluster, buffer.get(), clusters);
  recordBytes = recordSize > 0 && recordSize <= bufferBytes ? recordSize : bufferBytes;
  ApplyFixups(MutableByteSpan(buffer.get(), recordBytes));
  return buffer;
}

// Batches of one file's data as it lies in its runs: volume clusters are read
// into one reused buffer, stretches without clusters (sparse, unmapped, or
// outside the volume) are zeros, and each full buffer is written out.
class RunCopier {
 public:
  RunCopier(RecoveryFile& file, uint64_t size)
      : file_(file),
        bytesPerCluster_(Vcb->BytesPerCluster),
        batchClusters_(BatchClusters(Vcb->BytesPerCluster)),
        buffer_(AllocBuffer(static_cast<size_t>(batchClusters_) * Vcb->BytesPerCluster)),
        remaining_(size) {}

  bool Done() const { return remaining_ == 0; }

  // Adds `count` clusters: from volume cluster `lcn`, or zeros when lcn < 0.
  bool Add(int64_t lcn, uint64_t count) {
    while (count > 0 && remaining_ > 0) {
      uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(count, batchClusters_ - filled_));
      uint8_t* at = buffer_.get() + static_cast<size_t>(filled_) * bytesPerCluster_;
      std::memset(at, 0, static_cast<size_t>(k) * bytesPerCluster_);
      if (lcn >= 0 && lcn < Vcb->TotalClusters) {
        uint32_t inside = static_cast<uint32_t>(std::min<int64_t>(k, Vcb->TotalClusters - lcn));
        ReadAttributeClusters(Vcb->hVolume, lcn, at, inside);
      }
      if (lcn >= 0) lcn += k;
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
    if (!WriteBlock(file_, buffer_.get(), static_cast<size_t>(bytes))) return false;
    remaining_ -= bytes;
    return true;
  }

  // Zeros for whatever the runs do not cover, then the last write.
  bool Finish() {
    uint64_t buffered = static_cast<uint64_t>(filled_) * bytesPerCluster_;
    if (remaining_ > buffered) {
      uint64_t missing = (remaining_ - buffered + bytesPerCluster_ - 1) / bytesPerCluster_;
      if (!Add(-1, missing)) return false;
    }
    return remaining_ == 0 || Flush();
  }

 private:
  RecoveryFile& file_;
  const uint32_t bytesPerCluster_;
  const uint32_t batchClusters_;
  Buffer buffer_;
  uint32_t filled_ = 0;
  uint64_t remaining_;
};

// Copies `size` bytes of an uncompressed non-resident data attribute, run by run.
bool CopyRunData(RecoveryFile& file, ByteSpan dataAttribute, uint64_t size) {
  RunCopier copier(file, size);
  size_t cursor = kRunListStart;
  Run run;
  int64_t next = 0;  // the next cluster-in-file to fill
  while (!copier.Done() && NextRun(dataAttribute, cursor, run)) {
    // The runs must go forward; a run list that goes back ends the data.
    if (run.vcn < next || run.length < 0 || run.compressedTail < 0) break;
    if (!copier.Add(-1, static_cast<uint64_t>(run.vcn - next))) return false;  // unmapped stretch
    if (!copier.Add(run.lcn, static_cast<uint64_t>(run.length))) return false;
    if (!copier.Add(-1, static_cast<uint64_t>(run.compressedTail))) return false;
    next = run.vcn + run.length + run.compressedTail;
    run.vcn = next;
  }
  return copier.Finish();
}

// Copies `size` bytes of the data attribute in batches.
bool CopyAttributeData(RecoveryFile& file, ByteSpan dataAttribute, uint64_t size) {
  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  // Batches start at multiples of the batch size, so a compressed file's
  // compression units (16 clusters of at most 4 KiB) are always read whole.
  const uint64_t batchBytes = static_cast<uint64_t>(BatchClusters(bytesPerCluster)) * bytesPerCluster;
  for (uint64_t offset = 0; offset < size; offset += batchBytes) {
    const uint32_t length = static_cast<uint32_t>(std::min(batchBytes, size - offset));
    Buffer block;
    if (!dataAttribute.empty())
      block.reset(Find_Attr_Data(Vcb->hVolume, dataAttribute, static_cast<int64_t>(offset), length, false));
    if (!WriteBlock(file, block.get(), length)) return false;
  }
  return true;
}

// Copies `size` bytes from consecutive volume clusters starting at `first`.
// Clusters at or past `endCluster` are outside the volume: the file ends there.
bool CopyConsecutiveClusters(RecoveryFile& file, int64_t first, int64_t endCluster, uint64_t size) {
  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  Buffer buffer(AllocBuffer(static_cast<size_t>(batchClusters) * bytesPerCluster));
  int64_t cluster = first;
  uint64_t remaining = size;
  while (remaining > 0) {
    if (cluster < 0 || cluster >= endCluster) break;
    uint64_t wantedClusters = (remaining + bytesPerCluster - 1) / bytesPerCluster;
    uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>({wantedClusters, batchClusters, static_cast<uint64_t>(endCluster - cluster)}));
    std::memset(buffer.get(), 0, static_cast<size_t>(count) * bytesPerCluster);
    Read_Cluster(Vcb->hVolume, cluster, buffer.get(), count);
    uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(count) * bytesPerCluster);
    if (!WriteBlock(file, buffer.get(), static_cast<size_t>(bytes))) return false;
    remaining -= bytes;
    cluster += count;
  }
  return true;
}

// The FAT deleted-file rule: the first cluster, then each next cluster that
// the FAT marks free, wrapping from past the last cluster to cluster 2.
bool CopyFreeFatClusters(RecoveryFile& file, uint32_t first, uint64_t size) {
  size_t fatBytes = 0;
  Buffer fat(ReadFatCopy(Vcb->hVolume, &fatBytes));
  // The FAT describes clusters 2 .. NumberOfClusters + 1; the volume may say
  // fewer (TotalClusters), and neither may be passed.
  const int64_t fatClusters =
      std::min<int64_t>(Vcb->TotalClusters, static_cast<int64_t>(Vcb->AllocationSupport.NumberOfClusters));
  const uint32_t lastCluster = static_cast<uint32_t>(std::max<int64_t>(fatClusters + 1, 2));

  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  const uint32_t batchClusters = BatchClusters(bytesPerCluster);
  Buffer buffer(AllocBuffer(static_cast<size_t>(batchClusters) * bytesPerCluster));
  std::vector<uint32_t> clusters;
  clusters.reserve(batchClusters);

  uint32_t cluster = first;
  uint64_t remaining = size;
  while (remaining > 0 && cluster != 0) {
    // Gather the next batch of clusters, then read each consecutive stretch at once.
    clusters.clear();
    uint64_t wantedClusters = (remaining + bytesPerCluster - 1) / bytesPerCluster;
    while (cluster != 0 && clusters.size() < std::min<uint64_t>(wantedClusters, batchClusters)) {
      clusters.push_back(cluster);
      cluster = NextFreeFatCluster(cluster, lastCluster, fat.get(), fatBytes);
    }
    std::memset(buffer.get(), 0, clusters.size() * bytesPerCluster);
    for (size_t i = 0; i < clusters.size();) {
      size_t j = i + 1;
      while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1) ++j;
      Read_Cluster(Vcb->hVolume, clusters[i], buffer.get() + i * bytesPerCluster, static_cast<uint32_t>(j - i));
      i = j;
    }
    uint64_t bytes = std::min<uint64_t>(remaining, static_cast<uint64_t>(clusters.size()) * bytesPerCluster);
    if (!WriteBlock(file, buffer.get(), static_cast<size_t>(bytes))) return false;
    remaining -= bytes;
  }
  return true;
}

bool RecoverFromFat(const COrvaneDoc& document, RecoveryFile& file, int32_t firstCluster, uint64_t size) {
  if (size == 0) return true;
  const uint32_t cluster = static_cast<uint32_t>(firstCluster);
  QCHECK_TEXT(firstCluster > 1, "cluster>1");
  QCHECK_TEXT(static_cast<int64_t>(cluster) <= Vcb->TotalClusters + 1, "cluster<=Vcb->TotalClusters+1");
  // Ignored: a first cluster outside the data area locates nothing to copy.
  if (firstCluster < 2 || static_cast<int64_t>(cluster) > Vcb->TotalClusters + 1) return true;
  if (document.scanMethod == 0) return CopyFreeFatClusters(file, cluster, size);
  // Cluster scan and picture rescue: consecutive clusters, whatever the FAT says.
  return CopyConsecutiveClusters(file, cluster, Vcb->TotalClusters + 2, size);
}

}  // namespace

uint32_t NextFreeFatCluster(uint32_t cluster, uint32_t lastCluster, const uint8_t* fat, size_t fatSize) {
  if (lastCluster < 2) return 0;
  const uint64_t round = static_cast<uint64_t>(lastCluster) - 1;  // clusters 2 .. lastCluster
  uint32_t next = cluster;
  for (uint64_t step = 0; step < round; ++step) {
    next = (next >= lastCluster || next < 2) ? 2 : next + 1;
    if (ReadFatEntry(next, ByteSpan(fat, fatSize), Vcb) == 0) return next;
  }
  return 0;
}

bool LowLevelRecover(const COrvaneDoc& document, int32_t itemNum, int32_t mftNum, int32_t recordCluster,
                     int32_t firstCluster, std::string directory, std::string name, bool makeUnique) {
  const size_t item = static_cast<size_t>(itemNum);
  const uint32_t attributes = foundFileList.fileAttrArray[item] & kRecoveredAttributeMask;
  const uint64_t size = foundFileList.fileSizeArray[item];
  FILETIME lastWrite;
  lastWrite.dwHighDateTime = foundFileList.fileTimeHighArray[item];
  lastWrite.dwLowDateTime = foundFileList.fileTimeLowArray[item];
  const std::string& entryDir = foundFileList.fileDirArray[item];

  QCHECK_TEXT(Vcb && !entryDir.empty() && Vcb->RootPath[0] == entryDir[0],
              "Vcb->RootPath[0] == fileDirArray[itemNum][0]");
  QCHECK(DefragInProgress);
  if (!Vcb || Vcb->BytesPerCluster == 0) throw std::runtime_error("No volume is loaded");

  if (!directory.empty() && directory.back() != '/') directory += '/';
  if (!name.empty() && name[0] == '?') name[0] = '~';

  RecoveryFile file;
  if (Vcb->IsFatVolume) {
    if (!CreateRecoveryFile(file, directory, name, attributes, &lastWrite, makeUnique)) return false;
    if (!RecoverFromFat(document, file, firstCluster, size)) return false;
    return file.Close();
  }

  // NTFS: find the record that describes the file, if any.
  Buffer clusterRecord;
  size_t clusterRecordBytes = 0;
  MftRecordPtr numberedRecord;
  ByteSpan record;
  if (recordCluster > 0) {
    clusterRecord = ReadRecordFromCluster(recordCluster, clusterRecordBytes);
    record = ByteSpan(clusterRecord.get(), clusterRecordBytes);
  } else if (mftNum > 0) {
    if (!Vcb->IsRawVolume) QCHECK_TEXT(!mftbitmapptr.Test(static_cast<uint32_t>(mftNum)), "!mftbitmapptr[mftNum]");
    numberedRecord = MftRecordPtr(Vcb->hVolume, static_cast<uint32_t>(mftNum), true);
    if (numberedRecord.empty()) throw std::runtime_error("Could not read MFT in LowLevelRecover");
    record = numberedRecord.record();
  }

  bool compressed = false;
  ByteSpan dataAttribute;
  MftRecordPtr dataHolder;  // keeps an extension record holding the data attribute alive
  if (!record.empty()) {
    ByteSpan standardInfo = FindAttribute(record, Vcb->hVolume, ntfs::kAttrStandardInformation, nullptr, 0);
    if (!standardInfo.empty() && !AttrIsNonResident(standardInfo)) {
      ByteSpan value = ResidentValue(standardInfo);
      if (Fits(value, kStandardInfoFileAttributes, 4))
        compressed = le32(value, kStandardInfoFileAttributes) & kFileAttributeCompressed;
    }
    dataAttribute = FindAttribute(record, Vcb->hVolume, ntfs::kAttrData, nullptr, 0, &dataHolder);
  }

  if (!CreateRecoveryFile(file, directory, name, attributes, &lastWrite, makeUnique)) return false;
  if (compressed) file.MarkCompressed();

  bool copied = true;
  if (record.empty())
    copied = CopyConsecutiveClusters(file, firstCluster, Vcb->TotalClusters, size);
  else if (AttrIsNonResident(dataAttribute) && (AttrFlags(dataAttribute) & ntfs::kAttrFlagCompressionMask) == 0)
    copied = CopyRunData(file, dataAttribute, size);
  else
    copied = CopyAttributeData(file, dataAttribute, size);
  if (!copied) return false;
  return file.Close();
}
