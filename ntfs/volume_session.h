// A loaded volume: everything that belongs to one volume while it is loaded.
//
// LoadVolume (ntfs/volume_load.h) creates the session and FreeVolume destroys
// it. It holds the volume control block (Vcb: handle, geometry, the parked
// record buffers), the MFT record caches, the MFT and volume bitmaps, the FAT
// copy and the compressed unit decompressed last. Every reader of a volume is
// given the session (or its Vcb), so that any number of volumes can be loaded
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ntfs/bit_vector.h"
#include "ntfs/mft_batch.h"
#include "ntfs/mft_record.h"
#include "ntfs/runlist.h"
#include "fat/fat_copy.h"
#include "volume/page_buffer.h"
#include "volume/vcb.h"

// The compressed unit Find_Attr_Data decompressed last, so that a unit read
// one cluster at a time is decompressed once: where its clusters lie, and its bytes.
struct DecompressedUnit {
  int64_t bytesPerCluster = 0;
  size_t plainBytes = 0;
  std::vector<ClusterExtent> where;  // cluster-in-unit, volume cluster, count
  PageBuffer plain;
};

class VolumeSession {
 public:
  VolumeSession();
  // Empties the record caches and closes the handle if it is still open.
  ~VolumeSession();
  VolumeSession(const VolumeSession&) = delete;
  VolumeSession& operator=(const VolumeSession&) = delete;

  // The volume control block; never null. Declared first: the record
  // buffers of the caches below park in it while they are released.
  std::unique_ptr<VCB> Vcb;

  // ---- NTFS ----
  // Length in bytes of the MFT's data (low 32 bits of its data size); 0 on FAT.
  uint32_t mftsize = 0;
  // One bit per MFT record, set when the record is in use; mftsize /
  // BytesPerFileRecordSegment bits. Empty on FAT.
  BitVector mftbitmapptr;
  // Record caches.
  MftRecordPtr mftrecptr[kMftRecPtrSlots];  // records 0 to 99
  MftRecordPtr last10mftptr[kLast10Slots];  // newest non-directory records >= 100, slot 0 newest
  int64_t last10mftnum[kLast10Slots];       // their numbers, -1 when free
  MftRecordPtr last10dirptr[kLast10Slots];  // the same for directory records
  int64_t last10dirnum[kLast10Slots];
  MftRecordPtr mftextptr;  // the MFT extension record last used to map a record
  // How deep the MFT reader is inside its own reads (extension records).
  int mftReadDepth = 0;
  // Records read ahead by the scan; the MFT reader takes the ones it holds from here.
  MftBatch mftBatch;
  DecompressedUnit lastUnit;

  // ---- Every volume ----
  // One bit per cluster, set when the cluster is in use; TotalClusters bits.
  // On FAT bit i stands for cluster i + 2.
  BitVector VolumeBitmap;
  // Size of the volume bitmap buffer: (bits + 63) / 64 x 8 bytes.
  uint32_t VolumeBitmapBytes = 0;
  // FAT: how many leading bits of VolumeBitmap were set from the FAT's own
  // entries (bit i set exactly when the entry of cluster i + 2 is not free), so
  // that a stretch of clear bits there is a stretch of free FAT entries.
  uint32_t VolumeBitmapBitsFromFat = 0;
  // The runs of the on-disk NTFS volume bitmap ($Bitmap's data), as many as it has.
  std::vector<Run> VolumeBitmapRun;
  int32_t VolumeBitmapRuncount = 0;

  // ---- FAT ----
  // The first copy of the FAT, opened for the FAT scan (fatImage.Load()) and
  // read through its bounded cache; closed when not loaded or when the volume
  // has no FAT bytes to read.
  FatCopy fatImage{*Vcb};

  HANDLE hVolume() const { return Vcb->hVolume; }

  // Empties the four record caches and the read-ahead batch and forgets the
  // decompressed unit.
  void EmptyRecordCaches();
};
