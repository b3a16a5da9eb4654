// Where a picture's bytes come from: the clusters of a volume from the
// picture's first cluster on, the data of one NTFS file, or bytes in memory.
// The analyzer reads through this interface only; scan/picture_volume_source.cpp
// makes the volume's sources.
#pragma once

#include <cstdint>
#include <memory>

#include "base/le_reader.h"

class PictureSource {
 public:
  virtual ~PictureSource() = default;

  // The unit of reading: the volume's cluster size (never 0).
  virtual uint32_t ClusterBytes() const = 0;
  // The bytes there are from the picture's start: to the end of the volume, or
  // the file's data size.
  virtual uint64_t Size() const = 0;
  // True when Size() is the picture file's own length (an NTFS file's data),
  // false when it is only where the volume ends.
  virtual bool KnowsLength() const = 0;
  // Reads the bytes at `offset` (a multiple of ClusterBytes) into `out`, which
  // lies inside Size() and is a whole number of clusters unless it ends at
  // Size(). False when the read failed; `out` is then undefined.
  virtual bool Read(uint64_t offset, MutableByteSpan out) = 0;
};

// Bytes in memory as a picture source (tests, benchmarks, fuzz targets): the
// span must outlive the source.
class MemoryPictureSource : public PictureSource {
 public:
  MemoryPictureSource(ByteSpan bytes, uint32_t clusterBytes, bool knowsLength = false)
      : bytes_(bytes), clusterBytes_(clusterBytes ? clusterBytes : 512), knowsLength_(knowsLength) {}

  uint32_t ClusterBytes() const override { return clusterBytes_; }
  uint64_t Size() const override { return bytes_.size(); }
  bool KnowsLength() const override { return knowsLength_; }
  bool Read(uint64_t offset, MutableByteSpan out) override;

  // Reads made so far, and the bytes they asked for.
  uint64_t reads() const { return reads_; }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  ByteSpan bytes_;
  uint32_t clusterBytes_;
  bool knowsLength_;
  uint64_t reads_ = 0;
  uint64_t bytesRead_ = 0;
};
