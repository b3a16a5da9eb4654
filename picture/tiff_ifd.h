// The TIFF/EXIF image-file-directory (IFD) reader (TIFF 6.0 as Exif uses it):
// size, time, camera maker and model, and where the image data lies, from a
// TIFF file or the EXIF segment of a JPEG.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/picture_info.h"
#include "picture/random_bytes.h"

// Where a TIFF file's directories say its data lies (offsets from the TIFF
// header), for measuring the file.
struct TiffExtent {
  uint64_t imageDataEnd = 0;  // furthest end of the strips, tiles and JPEG interchange data
  uint64_t dataEnd = 0;       // furthest end of a directory or of a value stored outside its entry
  // The same, of the data that lies inside the bytes (data placed past their
  // end is not there).
  uint64_t imageDataEndInside = 0;
  uint64_t dataEndInside = 0;
};

// Reads the IFD at offset `ifd` of `tiff` (whose offset 0 is the TIFF header),
// everything nested under it (SubIFDs, the Exif, GPS and interoperability
// directories, a Nikon maker note) and the IFDs chained after it. Sets
// `info`'s width, height, pictureTime, taken (the first DateTimeOriginal),
// orientation (the first met), make, model, dng, rawData, the TIFF preview,
// maxStripOffset and maxStripByteCount; the last ImageWidth or
// PixelXDimension met gives the width (likewise the height). Throws MalformedPictureException "Unknown value
// type", "bad numvalues" or "invalid NextIFDoffset"; what it set before
// throwing stays set.
//
// Ends a chain without an error: an IFD of more than 5460 entries (200 in an
// interoperability IFD), a next IFD that lies before the end of the one just
// read, an IFD that is not all inside the bytes, an IFD met a second time,
// nesting deeper than 16 or more than 256 IFDs in all. Values outside the
// bytes count as absent, and at most 16 Mi values are read in all.
void ReadIfdChain(RandomBytes& tiff, bool bigEndian, uint64_t ifd, PictureInfo& info, TiffExtent* extent = nullptr);

// The TIFF header that begins an EXIF segment's TIFF data: "II" (little-endian)
// or "MM" (big-endian), 42 in either byte order, the first IFD's offset.
struct TiffHeader {
  bool bigEndian = false;
  uint32_t firstIfd = 0;
};
// Throws MalformedPictureException "invalid JPEG" for a header that is not one
// (the second byte differs from the first, neither byte 2 nor 3 is '*', or the
// segment is too short to hold it) and "Bad FirstIFDoffset" for a first IFD
// beyond 0x20000.
TiffHeader ReadExifTiffHeader(ByteSpan header);

// An EXIF date "2003:07:15 09:05:30" (read as "%d:%d:%d %d:%d:%d") as a
// FILETIME of the same fields, no time zone applied; false for a text that
// gives no valid date.
bool ParseExifDateTime(std::string_view text, FILETIME& time);
