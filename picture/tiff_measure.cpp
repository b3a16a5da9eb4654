// TIFF (and NEF): the header, the directories, and the furthest data they
// locate.
#include <algorithm>

#include "picture/picture_endian.h"
#include "picture/picture_measure.h"
#include "picture/tiff_ifd.h"

namespace {

constexpr uint64_t kTiffHeaderBytes = 8;
constexpr uint64_t kFirstIfdField = 4;

}  // namespace

void MeasureTiff(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  const ByteSpan head = bytes.At(0, kTiffHeaderBytes);
  if (head.empty()) throw MalformedPictureException(picture_error::kShortHeader);
  // "MM" is big-endian whatever follows it (42, or a raw file's own mark: ORF's "OR").
  info.bigEndian = head[0] == 'M' && head[1] == 'M';
  const uint32_t firstIfd = ordered32(head, kFirstIfdField, info.bigEndian);
  // Writers put the first IFD before or after the image data: anywhere inside
  // the data will do.
  if (firstIfd > bytes.Size()) throw MalformedPictureException(picture_error::kBadFirstIfd);

  TiffExtent extent;
  ReadIfdChain(bytes, info.bigEndian, firstIfd, info, &extent);
  // The file ends with the furthest of its image data, its directories and
  // their values, padded to a word boundary as writers align every block;
  // without image data there is no picture to measure.
  auto padded = [&](uint64_t end) { return end % 2 != 0 && end < bytes.Size() ? end + 1 : end; };
  const uint64_t end = extent.imageDataEnd == 0 ? 0 : std::max(extent.imageDataEnd, extent.dataEnd);
  info.pictureLength = padded(end);
  if (info.pictureLength > bytes.Size()) {
    // Data placed past the end of the volume (or of the file) is not there:
    // the picture ends where the data that is there ends, and is damaged.
    info.pictureLength = padded(std::max(extent.imageDataEndInside, extent.dataEndInside));
    info.damagedAt = std::max<uint64_t>(bytes.Size(), 1);
    throw MalformedPictureException(picture_error::kPastEnd);
  }
  if (info.pictureLength != 0) RequireWholePicture(bytes, info, loadWhole);
}
