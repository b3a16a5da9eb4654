// Everything the picture analysis reads from the volume goes through here.
#include "scan/picture_volume_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/record_at_cluster.h"
#include "ntfs/volume_session.h"
#include "picture/picture_analyzer.h"
#include "scan/cluster_reader.h"
#include "scan/picture_claims.h"
#include "volume/device_bytes.h"
#include "volume/page_buffer.h"
#include "volume/raw_io.h"
#include "volume/read_report.h"
#include "volume/read_state.h"
#include "volume/vcb.h"

namespace {

constexpr char kCouldNotReadMft[] = "Could not read MFT in PictureAnalyzer::analyze";

// The first cluster of the volume's numbering: 0 on NTFS, 2 on FAT.
int64_t FirstCluster(const VCB& vcb) { return vcb.IsFatVolume ? 2 : 0; }

// One past the last cluster that can be read: none lies past the volume's
// cluster count nor past the end of the device.
int64_t ClusterLimit(const VCB& vcb) {
  const int64_t bytesPerCluster = vcb.BytesPerCluster;
  const int64_t fileArea = vcb.IsFatVolume ? vcb.AllocationSupport.FileAreaLbo : 0;
  const int64_t first = FirstCluster(vcb);
  int64_t limit = vcb.TotalClusters > 0 ? vcb.TotalClusters + first : 0;
  const int64_t device = VolumeDeviceBytes(vcb.hVolume);
  if (device > 0) limit = std::min(limit, device > fileArea ? (device - fileArea) / bytesPerCluster + first : 0);
  return limit;
}

// Shows the failed read of one cluster as for any cluster read of the volume
// (the bad-cluster message on the second one in a row, the system's text for
// others). What the read left in its buffer is not taken as the cluster's bytes.
void ReportUnreadableCluster(VCB& vcb, const ReadOutcome& outcome) {
  try {
    Report(outcome, ReadSite::Cluster(vcb));
  } catch (const std::invalid_argument&) {  // the bad-cluster case: reported, and the data ends here
  }
}

// Consecutive clusters from the picture's first cluster to the volume's end.
//
// The analysis asks for a picture's bytes in growing pieces, and each request
// to a device costs its latency: before reading past what it announced, the
// source tells the system what it will read next (1 MiB, then four times as
// much each time, up to 16 MiB), which a device then reads in a few large
// requests, and the pieces come from the system's cache.
class ClusterRunSource : public PictureSource {
 public:
  ClusterRunSource(VCB& vcb, int64_t firstCluster, uint64_t clusters)
      : vcb_(vcb), first_(firstCluster), clusters_(clusters), bytesPerCluster_(vcb.BytesPerCluster) {}

  uint32_t ClusterBytes() const override { return bytesPerCluster_; }
  uint64_t Size() const override { return clusters_ * bytesPerCluster_; }
  bool KnowsLength() const override { return false; }
  // A stretch that cannot be read whole fails quietly: the picture's bytes ask
  // again a cluster at a time, and the one cluster that fails is reported.
  bool Read(uint64_t offset, MutableByteSpan out) override {
    if (offset % bytesPerCluster_ != 0 || out.size() % bytesPerCluster_ != 0 || !Fits(Size(), offset, out.size()))
      return false;
    if (out.empty()) return true;
    const uint64_t count = out.size() / bytesPerCluster_;
    if (count > UINT32_MAX) return false;
    const int64_t cluster = first_ + static_cast<int64_t>(offset / bytesPerCluster_);
    if (offset + out.size() > announced_) Announce(offset, out.size());
    const ReadOutcome outcome = ReadClusters(vcb_, cluster, out.data(), static_cast<uint32_t>(count));
    if (outcome.ok()) return true;
    if (count == 1) ReportUnreadableCluster(vcb_, outcome);
    return false;
  }

 private:
  static constexpr uint64_t kFirstAnnounced = uint64_t{1} << 20;
  static constexpr uint64_t kMostAnnounced = uint64_t{16} << 20;

  void Announce(uint64_t offset, uint64_t length) {
    const uint64_t reach = std::min(Size() - offset, std::max(length, step_));
    const uint64_t clusters = (reach + bytesPerCluster_ - 1) / bytesPerCluster_;
    AdviseClusters(vcb_, first_ + static_cast<int64_t>(offset / bytesPerCluster_), clusters);
    announced_ = offset + clusters * bytesPerCluster_;
    step_ = std::min(step_ * 4, kMostAnnounced);
  }

  VCB& vcb_;
  int64_t first_;
  uint64_t clusters_;
  uint32_t bytesPerCluster_;
  uint64_t announced_ = 0;           // bytes from the start told to the system
  uint64_t step_ = kFirstAnnounced;  // how far the next announcement reaches
};

// A picture the cluster walk found: its clusters from the walk's batches where
// they lie there or just ahead of them, else from the volume.
class WalkClusterSource : public PictureSource {
 public:
  WalkClusterSource(const ClusterBatchReader& walk, int64_t firstCluster, std::unique_ptr<PictureSource> volume)
      : walk_(walk), first_(firstCluster), volume_(std::move(volume)) {}

  uint32_t ClusterBytes() const override { return volume_->ClusterBytes(); }
  uint64_t Size() const override { return volume_->Size(); }
  bool KnowsLength() const override { return false; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    const uint32_t bytesPerCluster = volume_->ClusterBytes();
    if (offset % bytesPerCluster == 0 && out.size() % bytesPerCluster == 0 && Fits(Size(), offset, out.size()) &&
        !out.empty() && out.size() / bytesPerCluster <= UINT32_MAX &&
        walk_.CopyAhead(first_ + static_cast<int64_t>(offset / bytesPerCluster),
                        static_cast<uint32_t>(out.size() / bytesPerCluster), out.data()))
      return true;
    return volume_->Read(offset, out);
  }

 private:
  const ClusterBatchReader& walk_;
  int64_t first_;
  std::unique_ptr<PictureSource> volume_;
};

// The data of one NTFS file: its unnamed $DATA attribute, read through its
// runs (compressed units decompressed, sparse stretches as zeros). The
// attribute reader reports a cluster it cannot read itself.
class NtfsFileSource : public PictureSource {
 public:
  NtfsFileSource(VolumeSession& session, PageBuffer clusterRecord, MftRecordPtr numberedRecord, ByteSpan record)
      : session_(session),
        clusterRecord_(std::move(clusterRecord)),
        numberedRecord_(std::move(numberedRecord)),
        bytesPerCluster_(session.Vcb->BytesPerCluster) {
    data_ = FindAttribute(session_, record, ntfs::kAttrData, u"", 0, &holder_);
    size_ = static_cast<uint64_t>(std::max<int64_t>(Get_Attr_Datasize(data_), 0));
  }

  uint32_t ClusterBytes() const override { return bytesPerCluster_; }
  uint64_t Size() const override { return size_; }
  bool KnowsLength() const override { return true; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    if (data_.empty() || !Fits(size_, offset, out.size()) || out.size() > UINT32_MAX) return false;
    if (out.empty()) return true;
    try {
      const PageBuffer bytes = Find_Attr_Data(session_, data_, static_cast<int64_t>(offset),
                                              static_cast<uint32_t>(out.size()), false);
      if (bytes.size() < out.size()) return false;
      std::memcpy(out.data(), bytes.get(), out.size());
      return true;
    } catch (const SourceShrankError&) {
      throw;  // ends the scan
    } catch (const std::runtime_error&) {  // a damaged compressed unit or run list
      return false;
    } catch (const std::invalid_argument&) {
      return false;
    }
  }

 private:
  VolumeSession& session_;
  PageBuffer clusterRecord_;     // the record read from a cluster, or
  MftRecordPtr numberedRecord_;  // the record read by its number
  MftRecordPtr holder_;          // an extension record holding the data attribute
  ByteSpan data_;
  uint64_t size_ = 0;
  uint32_t bytesPerCluster_;
};

// The volume's clusters as the search of a picture's pieces reads them.
class JoinClusters : public VolumeClusters {
 public:
  JoinClusters(VCB& vcb, const ClusterBatchReader* walk, const PictureClaims& claims)
      : vcb_(vcb), walk_(walk), claims_(claims), first_(::FirstCluster(vcb)), end_(ClusterLimit(vcb)) {}

  uint32_t ClusterBytes() const override { return vcb_.BytesPerCluster; }
  int64_t FirstCluster() const override { return first_; }
  int64_t EndCluster() const override { return end_; }
  bool Read(int64_t cluster, uint32_t count, uint8_t* out) override {
    if (cluster < first_ || cluster >= end_ || count > end_ - cluster) return false;
    if (walk_ && walk_->CopyAhead(cluster, count, out)) return true;
    return ReadClusters(vcb_, cluster, out, count).ok();
  }
  bool Claimed(int64_t cluster) const override { return claims_.Holds(cluster); }
  int64_t NextClaimed(int64_t cluster) const override { return claims_.NextHeld(cluster, end_); }

 private:
  VCB& vcb_;
  const ClusterBatchReader* walk_;
  const PictureClaims& claims_;
  int64_t first_;
  int64_t end_;
};

// The record at the start of `recordCluster` numbered `mftNumber`, read and
// checked as the cluster scan did (ntfs/record_at_cluster.h); a cluster that
// cannot be read is reported.
RecordAtCluster ReadRecordFromCluster(VCB& vcb, int64_t recordCluster, int64_t clusterLimit, int32_t mftNumber) {
  const uint32_t clusters = RecordClusters(vcb);
  if (recordCluster >= clusterLimit || clusters > clusterLimit - recordCluster) throw std::runtime_error(kCouldNotReadMft);
  RecordAtCluster found = ReadRecordAtCluster(vcb, recordCluster, mftNumber);
  if (!found.read.ok()) ReportUnreadableCluster(vcb, found.read);
  if (!found.ok()) throw std::runtime_error(kCouldNotReadMft);
  return found;
}

}  // namespace

std::unique_ptr<PictureSource> OpenVolumePictureSource(VolumeSession& session, int64_t firstCluster,
                                                       int32_t mftNumber, int32_t mftCluster) {
  VCB& vcb = *session.Vcb;
  if (vcb.hVolume == 0 || vcb.hVolume == INVALID_HANDLE_VALUE || vcb.BytesPerCluster == 0) return nullptr;
  const int64_t limit = ClusterLimit(vcb);
  if (firstCluster < FirstCluster(vcb) || firstCluster >= limit) return nullptr;

  if (!vcb.IsFatVolume && mftCluster > 0) {
    RecordAtCluster found = ReadRecordFromCluster(vcb, mftCluster, limit, mftNumber);
    const ByteSpan span = found.record();
    return std::make_unique<NtfsFileSource>(session, std::move(found.buffer), MftRecordPtr(), span);
  }
  if (!vcb.IsFatVolume && mftNumber > 0) {
    MftRecordPtr record(session, static_cast<uint32_t>(mftNumber));
    if (record.empty()) throw std::runtime_error(kCouldNotReadMft);
    const ByteSpan span = record.record();
    return std::make_unique<NtfsFileSource>(session, PageBuffer(), std::move(record), span);
  }
  return std::make_unique<ClusterRunSource>(vcb, firstCluster, static_cast<uint64_t>(limit - firstCluster));
}

std::unique_ptr<PictureSource> OpenWalkPictureSource(VolumeSession& session, const ClusterBatchReader& walk,
                                                     int64_t firstCluster) {
  std::unique_ptr<PictureSource> volume = OpenVolumePictureSource(session, firstCluster, -1, -1);
  if (!volume) return nullptr;
  return std::make_unique<WalkClusterSource>(walk, firstCluster, std::move(volume));
}

std::unique_ptr<VolumeClusters> OpenJoinClusters(VolumeSession& session, const ClusterBatchReader* walk,
                                                 const PictureClaims& claims) {
  VCB& vcb = *session.Vcb;
  if (vcb.hVolume == 0 || vcb.hVolume == INVALID_HANDLE_VALUE || vcb.BytesPerCluster == 0) return nullptr;
  return std::make_unique<JoinClusters>(vcb, walk, claims);
}

bool PictureAnalyzer::analyze(VolumeSession& session, int64_t firstCluster, int32_t mftNumber, int32_t mftCluster) {
  Begin(firstCluster, mftNumber, mftCluster);
  std::unique_ptr<PictureSource> source = OpenVolumePictureSource(session, firstCluster, mftNumber, mftCluster);
  if (!source) return false;
  Measure(std::move(source));
  return true;
}
