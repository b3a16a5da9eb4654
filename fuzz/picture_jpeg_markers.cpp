// Fuzzes the JPEG marker walk, the EXIF segment it hands on and the search for
// the end-of-image marker. The first byte picks the cluster size.
#include <cstddef>
#include <cstdint>

#include "picture/jpeg_markers.h"
#include "picture/malformed_picture.h"
#include "picture/tiff_ifd.h"
#include "picture_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ByteSpan bytes(data + 1, size - 1);
  TrappingSource source(bytes, FuzzClusterBytes(data[0]));
  PictureBytes stream(256 << 10);
  stream.Start(&source);
  JpegFrame frame;
  PictureInfo info;
  try {
    const uint8_t end = ReadJpegMarkers(stream, frame, [&](uint64_t at, uint64_t length) {
      const ByteSpan tiff = stream.At(at, length);
      if (tiff.size() != length) __builtin_trap();  // the segment is there
      const TiffHeader header = ReadExifTiffHeader(tiff);
      SpanBytes exif(tiff);
      ReadIfdChain(exif, header.bigEndian, header.firstIfd, info);
    });
    if (end != 0xD9 && end != 0xDA) __builtin_trap();
    if (stream.readPos() > bytes.size()) __builtin_trap();
    const uint64_t length = FindJpegEnd(stream);
    if (length > bytes.size() || length < 2 || bytes[length - 1] != 0xD9 || bytes[length - 2] != 0xFF) __builtin_trap();
  } catch (const MalformedPictureException&) {
  }
  return 0;
}
