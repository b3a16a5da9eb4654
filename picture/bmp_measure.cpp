// Windows bitmap: the 14-byte file header (the file size at offset 2) and the
// information header (width and height at offsets 18 and 22).
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

constexpr uint64_t kFileSize = 2;
constexpr uint64_t kWidth = 18;
constexpr uint64_t kHeight = 22;

}  // namespace

void MeasureBmp(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  info.bigEndian = false;
  if (!bytes.LoadTo(kHeight + 4)) throw MalformedPictureException(picture_error::kShortHeader);
  const ByteSpan head = bytes.Loaded();
  info.width = static_cast<int32_t>(le32(head, kWidth));
  info.height = static_cast<int32_t>(le32(head, kHeight));  // negative for a top-down bitmap, kept as stored
  info.pictureLength = le32(head, kFileSize);
  RequireWholePicture(bytes, info.pictureLength, loadWhole);
}
