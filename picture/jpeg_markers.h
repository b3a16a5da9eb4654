// The JPEG marker walk (the marker syntax of ISO/IEC 10918-1): checks that the
// segments before the image data are sound, takes the picture size from the
// frame header, and finds where the picture ends.
#pragma once

#include <cstdint>
#include <functional>

#include "picture/picture_bytes.h"

struct JpegFrame {
  int32_t width = 0;   // from the frame header (SOFn), 0 until one is met
  int32_t height = 0;
};

// Called for the first APP1 segment whose payload begins "Exif" and a zero:
// where its TIFF header lies in the picture and how many bytes of the segment
// follow from there. The segment's bytes are loaded when it is called.
using ExifSegmentHandler = std::function<void(uint64_t tiffOffset, uint64_t tiffLength)>;

// Walks the markers from the read position (the start of the picture) through
// NextByte, up to and including the start-of-scan (DA) or end-of-image (D9)
// marker, which it returns; the read position is then just after it. Sets
// `frame` from every frame header met. Throws MalformedPictureException:
// "Not a JPEG file", "garbage data found in JPEG file", "Bogus SOF marker
// length", "Erroneous JPEG marker length", "Unknown marker hit", "Premature EOF
// in JPEG file". What it set before throwing stays set.
uint8_t ReadJpegMarkers(PictureBytes& in, JpegFrame& frame, const ExifSegmentHandler& onExif = nullptr);

// Reads on from the read position to the end-of-image marker: the first FF
// directly followed by D9 (fill bytes FF before D9 are allowed). Returns the
// length of the picture, the position just after the D9. Throws
// MalformedPictureException "Premature EOF in JPEG file" when the data ends first.
uint64_t FindJpegEnd(PictureBytes& in);
