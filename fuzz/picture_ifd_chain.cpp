// Fuzzes the TIFF/EXIF directory reader: the first byte picks the byte order,
// the next four the first IFD's offset; the rest is the TIFF data. Also the
// EXIF date parser over the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "picture/malformed_picture.h"
#include "picture/tiff_ifd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool bigEndian = data[0] & 1;
  const uint32_t firstIfd = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                            static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
  SpanBytes tiff(ByteSpan(data + 5, size - 5));
  PictureInfo info;
  TiffExtent extent;
  try {
    ReadIfdChain(tiff, bigEndian, data[0] & 2 ? firstIfd % (size - 4) : firstIfd, info, &extent);
  } catch (const MalformedPictureException&) {
  }
  if (info.make.size() > 127 || info.model.size() > 127) __builtin_trap();
  FILETIME time;
  ParseExifDateTime(std::string_view(reinterpret_cast<const char*>(data), size), time);
  return 0;
}
