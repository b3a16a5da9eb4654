// The picture analyzer: decides whether the bytes at a cluster of the volume
// (or the data of a found NTFS file) are a JPEG, TIFF, PNG, GIF, PSD or BMP
// picture, a camera's raw file (NEF, CR2, ARW, DNG, ORF, RW2, PEF, RAF, CR3)
// or an ISO base media or AVI file (HEIC, HEIF, AVIF, MP4, MOV, 3GP, AVI) and
// measures it: its length, width, height, the time recorded in it
// and, for a Photoshop document, the document name stored in it. A picture
// found by its content has no file-system record: its length comes from
// parsing it, so that what is recovered is the picture and nothing more.
//
// A picture of any length is measured to its end, read in order through a
// window of a few MiB (picture/picture_bytes.h), so that memory does not grow
// with the picture. A JPEG counts as whole only when its data decodes to its
// end-of-image marker (picture/jpeg_data_check.h).
//
// One analyzer serves a whole scan: its window is allocated once and reused;
// an analysis leaves its results, and the picture's source for the thumbnail
// step, until the next analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/picture_bytes.h"
#include "picture/picture_info.h"
#include "picture/picture_source.h"
#include "picture/volume_clusters.h"

class VolumeSession;

class PictureAnalyzer {
 public:
  // Allocates the window; throws OutOfMemory "Cant allocate buffer for
  // picture data" when that fails.
  explicit PictureAnalyzer(size_t windowBytes = kPictureWindowBytes);

  // Analyzes the picture of the loaded volume `session` that starts at cluster
  // `firstCluster`, or, when `mftCluster` is above 0, the data of the NTFS file
  // whose record lies at the start of that cluster, or, when `mftNumber` is
  // above 0, that of record `mftNumber` (scan/picture_volume_source.h). False
  // (every result 0) when the analysis cannot start: no volume open (handle 0
  // or -1) or a first cluster outside it.
  // Otherwise true, whether or not a picture was recognised. Throws
  // MalformedPictureException for a damaged picture, std::runtime_error "Could
  // not read MFT in PictureAnalyzer::analyze" for a record that cannot be had,
  // OutOfMemory when a large picture's buffer cannot be had; the MFT reader's
  // FatalVolumeError (the MFT's own extension unreadable) passes through as
  // for every reader of the volume. Results set before a throw stay set. NextByte reads on from `session` until the next
  // analysis: the volume stays loaded while the picture's bytes are streamed.
  bool analyze(VolumeSession& session, int64_t firstCluster, int32_t mftNumber, int32_t mftCluster);

  // Analyzes the picture at the start of `source`, which is kept until the next
  // analysis (NextByte reads on from it); `firstCluster` is where it lies.
  // Throws as above. With `joinClusters` (the volume's clusters, `source`
  // being consecutive clusters of it from `firstCluster`), a JPEG whose data
  // breaks is looked for in pieces (picture/jpeg_join.h): found whole, it is
  // measured from them, info().extents names them, and the picture's bytes
  // come from them.
  void analyze(std::unique_ptr<PictureSource> source, int64_t firstCluster = 0,
               std::unique_ptr<VolumeClusters> joinClusters = nullptr);

  const PictureInfo& info() const { return info_; }

  // The picture's bytes from its start, -1 at the end of the data: the
  // thumbnail step's stream. Each analysis rewinds it.
  int NextByte() { return bytes_.NextByte(); }
  uint64_t readPos() const { return bytes_.readPos(); }
  uint64_t loadedBytes() const { return bytes_.loaded(); }
  // The memory the picture's bytes take (the window, or a whole picture held).
  size_t windowCapacity() const { return bytes_.capacity(); }
  // The picture's bytes in memory from its first byte (no further than its
  // length when that is known): all of a picture that fits in the window,
  // its first bytes, or nothing once the window has moved past them.
  ByteSpan PictureData() const;
  // `out.size()` bytes of the picture at `offset`, from memory or read from
  // its source; false when they are not all inside the picture's length (or
  // what is loaded, when no length is known) or cannot be read.
  bool ReadPicture(uint64_t offset, MutableByteSpan out) const;
  // What the thumbnail step decodes: a PSD's embedded JPEG thumbnail when it
  // has one, else the picture: its kind (JPEG for a PSD's thumbnail), its
  // length in bytes and a reader of its bytes (false when they are not all
  // inside ThumbnailLength() or cannot be read). ThumbnailData() is the part
  // of it in memory: all of it, or empty when some of it is not.
  ContentKind ThumbnailKind() const;
  // The EXIF orientation the thumbnail is shown by (0 when none).
  uint16_t ThumbnailOrientation() const { return info_.orientation; }
  uint64_t ThumbnailLength() const;
  bool ReadThumbnail(uint64_t offset, MutableByteSpan out) const;
  ByteSpan ThumbnailData() const;

  // Whether TIFF, PSD and BMP pictures are read whole into memory, or only
  // measured (the default: a scan never holds more of a picture than the
  // window; the thumbnail step reads the rest through ReadThumbnail).
  void setLoadWholePictures(bool load) { loadWhole_ = load; }
  bool loadWholePictures() const { return loadWhole_; }

 private:
  void Begin(int64_t firstCluster, int32_t mftNumber, int32_t mftCluster);
  void Measure(std::unique_ptr<PictureSource> source);
  void MeasureJpegOrPieces();

  PictureInfo info_;
  PictureBytes bytes_;
  std::unique_ptr<VolumeClusters> joinClusters_;  // before source_: a joined picture's source reads them
  std::unique_ptr<PictureSource> source_;
  bool loadWhole_ = false;
  bool HasEmbeddedThumbnail() const;
};
