// What an analysis found out about a picture.
#pragma once

#include <cstdint>
#include <string>

#include "base/content_kind.h"
#include "base/volume_extents.h"
#include "base/filetime.h"

struct PictureInfo {
  ContentKind kind = ContentOther;  // what the first bytes are (ClassifyContent)
  FILETIME pictureTime{};           // time recorded in the picture (EXIF), local; 0 when none
  FILETIME taken{};                 // when it was taken (EXIF DateTimeOriginal), local; 0 when none
  uint16_t orientation = 0;         // EXIF orientation: 1 as stored ... 8, 0 when none
  int32_t height = 0;               // pixels, 0 = unknown
  int32_t width = 0;
  std::string pictureName;          // UTF-8 document name found in a PSD file, else empty
  bool bigEndian = false;           // byte order of the picture's 16- and 32-bit numbers
  std::string make;                 // camera maker (EXIF), at most 127 bytes
  std::string model;                // camera model (EXIF), at most 127 bytes
  bool dng = false;                 // TIFF: a DNGVersion tag was met
  bool rawData = false;             // TIFF: a directory holds a camera sensor's data (CFA or a maker's compression)
  uint64_t tiffPreviewOffset = 0;   // TIFF: the largest JPEG its directories locate, in the TIFF
  uint64_t tiffPreviewLength = 0;   //   data (a raw file's preview); 0 bytes when none
  uint32_t maxStripOffset = 0;      // largest TIFF StripOffsets value
  uint32_t maxStripByteCount = 0;   // largest TIFF StripByteCounts value
  uint64_t pictureLength = 0;       // length in bytes as found; 0 = unknown
  uint64_t startCluster = 0;        // the picture's first cluster
  int32_t mftNumber = 0;            // MFT record number given (-1 or 0 = none)
  int32_t mftCluster = 0;           // cluster holding the MFT record given (-1 or 0 = none)
  uint64_t damagedAt = 0;           // where the picture's data breaks: the byte at which it stops
                                    //   decoding, or where its data ends when it runs past them; 0 = nowhere
  bool notAPicture = false;         // the first bytes only looked like a picture's start (the atoms of
                                    //   an old movie that hold no movie): nothing there is a picture
  VolumeExtents extents;            // a JPEG joined from pieces: its clusters in order; empty
                                    //   when it lies in consecutive clusters from startCluster
  uint64_t thumbnailOffset = 0;     // an embedded JPEG thumbnail (a PSD's, a raw file's or a
  uint64_t thumbnailLength = 0;     //   media file's preview): where it lies in the picture,
                                    //   0 bytes when there is none
};
