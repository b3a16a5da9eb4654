// AVI: a RIFF file of form "AVI " (its length in its header), and the RIFF
// files of form "AVIX" that follow it when it is larger than a RIFF can be
// (OpenDML). The main AVI header (avih, first in the header list) gives the
// size of the picture.
#include "picture/picture_endian.h"
#include "picture/picture_measure.h"

namespace {

constexpr uint64_t kRiffHeaderBytes = 12;  // "RIFF", the size of what follows it (LE32), the form
constexpr uint64_t kRiffSize = 4;
constexpr uint64_t kRiffForm = 8;
// "LIST", its size, "hdrl", then "avih", its size and the header, whose
// width and height are its ninth and tenth 32-bit fields.
constexpr uint64_t kHeaderList = 12;
constexpr uint64_t kHeaderListForm = 20;
constexpr uint64_t kMainHeader = 24;
constexpr uint64_t kWidth = 64;
constexpr uint64_t kHeight = 68;
constexpr int kMaxExtensions = 1 << 16;

// The end of the RIFF file at `at` of form `form` (0 when there is none
// there) and whether a pad byte follows it: chunks are padded to a word.
uint64_t RiffEnd(RandomBytes& bytes, uint64_t at, const char (&form)[5], bool& padded) {
  const ByteSpan head = bytes.Get(at, kRiffHeaderBytes);
  if (head.empty() || !HasText(head, 0, "RIFF") || !HasText(head, kRiffForm, form)) return 0;
  const uint64_t size = le32(head, kRiffSize);
  if (size < 4) return 0;
  padded = (size & 1) != 0;
  return at + 8 + size + (size & 1);
}

}  // namespace

void MeasureAvi(PictureBytes& bytes, PictureInfo& info) {
  info.bigEndian = false;
  bool padded = false;
  uint64_t end = RiffEnd(bytes, 0, "AVI ", padded);
  if (end == 0) throw MalformedPictureException(picture_error::kInvalidAvi);
  const ByteSpan header = bytes.Get(0, kHeight + 4);
  if (!header.empty() && HasText(header, kHeaderList, "LIST") && HasText(header, kHeaderListForm, "hdrl") &&
      HasText(header, kMainHeader, "avih")) {
    info.width = static_cast<int32_t>(le32(header, kWidth));
    info.height = static_cast<int32_t>(le32(header, kHeight));
  }
  for (int n = 0; n < kMaxExtensions && end < bytes.Size(); ++n) {
    const uint64_t next = RiffEnd(bytes, end, "AVIX", padded);
    if (next == 0) break;
    end = next;
  }
  info.pictureLength = end;
  // An odd last chunk's pad byte may be missing at the very end of a file.
  if (padded && info.pictureLength == bytes.Size() + 1) info.pictureLength = bytes.Size();
  RequireWholePicture(bytes, info, false);
}
