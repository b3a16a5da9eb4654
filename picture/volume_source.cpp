// Everything the picture analysis reads from the volume goes through here.
#include "picture/volume_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ntfs/attributes.h"
#include "ntfs/fixups.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "picture/picture_analyzer.h"
#include "volume/checks.h"
#include "volume/open_volume.h"
#include "volume/raw_io.h"

namespace {

constexpr char kCouldNotReadMft[] = "Could not read MFT in PictureAnalyzer::analyze";

// Memory from AllocBuffer, and what Find_Attr_Data returns, goes back through FreeBuffer, so the
// smart pointer needs this deleter in place of plain delete.
struct BufferDeleter {
  void operator()(uint8_t* p) const { FreeBuffer(p); }
};
using Buffer = std::unique_ptr<uint8_t, BufferDeleter>;

// One past the last cluster that can be read: clusters run from 0 on NTFS and
// from 2 on FAT, and none lies past the end of the device.
int64_t ClusterLimit(HANDLE volume) {
  // Held in 64 bits so the arithmetic below is not done in 32. It must not be 0, because it
  // divides below; OpenVolumePictureSource checks that before calling.
  const int64_t bytesPerCluster = Vcb->BytesPerCluster;
  const int64_t fileArea = Vcb->IsFatVolume ? Vcb->AllocationSupport.FileAreaLbo : 0;
  const int64_t first = Vcb->IsFatVolume ? 2 : 0;
  // A FAT volume of 1000 clusters gives 1002, its last cluster being 1001; on NTFS the same count
  // gives 1000.
  int64_t limit = Vcb->TotalClusters > 0 ? Vcb->TotalClusters + first : 0;
  const int64_t device = VolumeDeviceBytes(volume);
  // A device shorter than the volume claims lowers the limit. With 4096-byte clusters, a file area
  // at 1 MiB and a 9 MiB device, 8 MiB remain: 2048 clusters, so FAT gets 2050. A device ending
  // before the file area gives 0, which refuses every cluster; an unknown size leaves the limit
  // alone.
  if (device > 0) limit = std::min(limit, device > fileArea ? (device - fileArea) / bytesPerCluster + first : 0);
  return limit;
}

// Reads `count` clusters from `cluster`; false when the read failed.
bool ReadClusters(HANDLE volume, int64_t cluster, uint8_t* out, uint32_t count) {
  // Success is judged by the last error after the read, so a code left by an earlier call has to
  // be cleared first.
  SetLastError(0);
  try {
    Read_Cluster(volume, cluster, out, count);
  } catch (const std::invalid_argument&) {  // an unreadable (bad) cluster
    return false;
  } catch (const std::runtime_error&) {
    return false;
  }
  return GetLastError() == 0;
}

// Consecutive clusters from the picture's first cluster to the volume's end.
class ClusterRunSource : public PictureSource {
 public:
  ClusterRunSource(HANDLE volume, int64_t firstCluster, uint64_t clusters)
      : volume_(volume), first_(firstCluster), clusters_(clusters), bytesPerCluster_(Vcb->BytesPerCluster) {}

  uint32_t ClusterBytes() const override { return bytesPerCluster_; }
  uint64_t Size() const override { return clusters_ * bytesPerCluster_; }
  // Size() is only the distance to the volume's end, an upper bound and not the picture's own
  // length.
  bool KnowsLength() const override { return false; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    // Only whole clusters are served, and only inside the stretch, so the divisions below leave no
    // remainder.
    if (offset % bytesPerCluster_ != 0 || out.size() % bytesPerCluster_ != 0 || !Fits(Size(), offset, out.size()))
      return false;
    if (out.empty()) return true;
    // With 4096-byte clusters, offset 8192 is cluster first_ + 2.
    const int64_t cluster = first_ + static_cast<int64_t>(offset / bytesPerCluster_);
    return ReadClusters(volume_, cluster, out.data(), static_cast<uint32_t>(out.size() / bytesPerCluster_));
  }

 private:
  HANDLE volume_;
  int64_t first_;
  uint64_t clusters_;
  uint32_t bytesPerCluster_;
};

// The data of one NTFS file: its unnamed $DATA attribute, read through its runs.
class NtfsFileSource : public PictureSource {
 public:
  // `record` must point into the bytes owned by whichever of the two records is passed; the other
  // is empty. Keeping the owner here keeps data_ valid for as long as the source lives.
  NtfsFileSource(HANDLE volume, Buffer clusterRecord, MftRecordPtr numberedRecord, ByteSpan record)
      : volume_(volume),
        clusterRecord_(std::move(clusterRecord)),
        numberedRecord_(std::move(numberedRecord)),
        bytesPerCluster_(Vcb->BytesPerCluster) {
    // When the attribute sits in an extension record, holder_ keeps that record, so data_ does not
    // outlive its bytes.
    data_ = FindAttribute(record, volume_, ntfs::kAttrData, u"", 0, &holder_);
    // A negative size becomes 0; cast directly, -1 would turn into the largest unsigned value and
    // let every offset pass the range check.
    size_ = static_cast<uint64_t>(std::max<int64_t>(Get_Attr_Datasize(data_), 0));
  }

  uint32_t ClusterBytes() const override { return bytesPerCluster_; }
  uint64_t Size() const override { return size_; }
  bool KnowsLength() const override { return true; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    // The length is narrowed to 32 bits for Find_Attr_Data, so anything larger is refused here
    // instead of being cut.
    if (data_.empty() || !Fits(size_, offset, out.size()) || out.size() > UINT32_MAX) return false;
    if (out.empty()) return true;
    uint8_t* bytes = nullptr;
    try {
      // Returns a separate buffer that this method has to free once it is copied. Failures come
      // back as exceptions or null, and both become false.
      bytes = Find_Attr_Data(volume_, data_, static_cast<int64_t>(offset), static_cast<uint32_t>(out.size()), false);
    } catch (const std::runtime_error&) {  // a damaged compressed unit, no volume
      return false;
    } catch (const std::invalid_argument&) {
      return false;
    }
    if (!bytes) return false;
    std::memcpy(out.data(), bytes, out.size());
    FreeBuffer(bytes);
    return true;
  }

 private:
  HANDLE volume_;
  Buffer clusterRecord_;         // the record read from a cluster, or
  MftRecordPtr numberedRecord_;  // the record read by its number
  MftRecordPtr holder_;          // an extension record holding the data attribute
  ByteSpan data_;
  uint64_t size_ = 0;
  uint32_t bytesPerCluster_;
};

// The record at the start of `recordCluster`, after its fixups.
Buffer ReadRecordFromCluster(HANDLE volume, int64_t recordCluster, int64_t clusterLimit, size_t& recordBytes) {
  const uint32_t bytesPerCluster = Vcb->BytesPerCluster;
  const uint32_t recordSize = Vcb->BytesPerFileRecordSegment;
  // Rounded up to whole clusters: a 4096-byte record on 512-byte clusters takes 8, a 1024-byte
  // record on 4096-byte clusters takes 1.
  uint32_t clusters = recordSize > bytesPerCluster ? (recordSize + bytesPerCluster - 1) / bytesPerCluster : 1;
  // The first test makes the subtraction positive, so the second can compare without adding to
  // recordCluster, which could overflow.
  if (recordCluster >= clusterLimit || clusters > clusterLimit - recordCluster) throw std::runtime_error(kCouldNotReadMft);
  const size_t bufferBytes = size_t{clusters} * bytesPerCluster;
  Buffer buffer(AllocBuffer(bufferBytes));
  if (!ReadClusters(volume, recordCluster, buffer.get(), clusters)) throw std::runtime_error(kCouldNotReadMft);
  // The buffer may be longer than the record; only the record's own bytes are passed on. A record
  // size of 0 takes the whole buffer.
  recordBytes = recordSize > 0 && recordSize <= bufferBytes ? recordSize : bufferBytes;
  const MutableByteSpan record(buffer.get(), recordBytes);
  // Fixups change the buffer in place, so the attribute search later sees the corrected bytes.
  if (!ApplyFixups(record) || std::memcmp(record.data(), "FILE", 4) != 0) throw std::runtime_error(kCouldNotReadMft);
  return buffer;
}

}  // namespace

// Chooses the source: a record's cluster comes before a record number, and consecutive clusters
// serve when neither is given or the volume is FAT. An unusable volume or first cluster gives
// null, while a record that cannot be read throws.
std::unique_ptr<PictureSource> OpenVolumePictureSource(HANDLE volume, int64_t firstCluster, int32_t mftNumber,
                                                       int32_t mftCluster) {
  if (volume == 0 || volume == INVALID_HANDLE_VALUE || !Vcb || !Vcb->pBpb || Vcb->BytesPerCluster == 0) return nullptr;
  const int64_t limit = ClusterLimit(volume);
  // Applies even when a record will locate the data, and leaves at least one cluster for the
  // ClusterRunSource below.
  if (firstCluster < 0 || firstCluster >= limit) return nullptr;

  if (!Vcb->IsFatVolume && mftCluster > 0) {
    size_t recordBytes = 0;
    Buffer record = ReadRecordFromCluster(volume, mftCluster, limit, recordBytes);
    // Taken before the move: moving the Buffer hands over the pointer and leaves the bytes where
    // they are.
    const ByteSpan span(record.get(), recordBytes);
    return std::make_unique<NtfsFileSource>(volume, std::move(record), MftRecordPtr(), span);
  }
  if (!Vcb->IsFatVolume && mftNumber > 0) {
    MftRecordPtr record(volume, static_cast<uint32_t>(mftNumber), true);
    if (record.empty()) throw std::runtime_error(kCouldNotReadMft);
    const ByteSpan span = record.record();
    return std::make_unique<NtfsFileSource>(volume, Buffer(), std::move(record), span);
  }
  return std::make_unique<ClusterRunSource>(volume, firstCluster, static_cast<uint64_t>(limit - firstCluster));
}

// Begin runs before the source is opened, so it has happened even when this returns false. An
// exception for an unreadable record passes through to the caller.
bool PictureAnalyzer::analyze(HANDLE volume, int64_t firstCluster, int32_t mftNumber, int32_t mftCluster) {
  Begin(firstCluster, mftNumber, mftCluster);
  std::unique_ptr<PictureSource> source = OpenVolumePictureSource(volume, firstCluster, mftNumber, mftCluster);
  if (!source) return false;
  Measure(std::move(source));
  return true;
}
