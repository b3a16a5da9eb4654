// Measuring a picture of each kind: its length in bytes, width and height in
// pixels and the time recorded in it. Each works on the picture's bytes
// (started on its source, its first cluster loaded), sets `info` and throws
// MalformedPictureException for bytes that are not a sound picture of that
// kind; what it set before throwing stays set.
//
// `loadWhole` (TIFF, PSD, BMP, whose length is known before their data is
// read): read the whole picture into memory (tests and benchmarks; a scan
// only measures). A picture whose length runs past its source's end is
// damaged either way, and ends where the source ends.
#pragma once

#include <algorithm>

#include "picture/malformed_picture.h"
#include "picture/picture_bytes.h"
#include "picture/picture_info.h"

// JPEG with a JFIF, EXIF or SPIFF header: the marker walk, the EXIF
// directories, then the data up to the end-of-image marker.
void MeasureJpeg(PictureBytes& bytes, PictureInfo& info);
// TIFF (and NEF): the directories; the length is the end of the furthest data
// they locate.
void MeasureTiff(PictureBytes& bytes, PictureInfo& info, bool loadWhole);
// PNG: chunk by chunk up to IEND, the first chunk whose CRC is wrong, or the
// end of the data; the size from IHDR.
void MeasurePng(PictureBytes& bytes, PictureInfo& info);
// GIF87a/89a: block by block up to the trailer.
void MeasureGif(PictureBytes& bytes, PictureInfo& info);
// Photoshop document: the sections, the image data's length, the document name
// of the slices resource and the embedded JPEG thumbnail.
void MeasurePsd(PictureBytes& bytes, PictureInfo& info, bool loadWhole);
// Windows bitmap: the file size in its header, no longer than the pixels of
// an uncompressed bitmap reach.
void MeasureBmp(PictureBytes& bytes, PictureInfo& info, bool loadWhole);

// TIFF-family raw files (and TIFF): measured as TIFF, then named by their
// signature or maker (NEF, CR2, ARW, DNG, ORF, RW2, PEF); a raw file's
// largest JPEG preview becomes its thumbnail.
void MeasureTiffFamily(PictureBytes& bytes, PictureInfo& info, bool loadWhole);
// ISO base media files (HEIC, HEIF, AVIF, CR3, MP4, MOV, 3GP): the top-level
// boxes up to the first that cannot be one; an old QuickTime movie (a MOV
// without ftyp) from its first atom, when its tracks' data lies in its own
// media data. `sourceIsFile`: the source's end
// is the file's own (a box of size 0 runs to it).
void MeasureIsoMedia(PictureBytes& bytes, PictureInfo& info, bool sourceIsFile);
// AVI: the RIFF length, and the AVIX RIFFs that continue a large file.
void MeasureAvi(PictureBytes& bytes, PictureInfo& info);
// Fujifilm RAF: the furthest of the parts its header locates.
void MeasureRaf(PictureBytes& bytes, PictureInfo& info, bool loadWhole);

// A picture of `info.pictureLength` bytes must lie inside its source: one
// that claims more ends where its data ends (the length is cut to the
// source) and is damaged where its data ends. With `load` it is read into memory whole.
inline void RequireWholePicture(PictureBytes& bytes, PictureInfo& info, bool load) {
  if (info.pictureLength > bytes.Size()) {
    info.pictureLength = bytes.Size();
    info.damagedAt = std::max<uint64_t>(bytes.Size(), 1);
    throw MalformedPictureException(picture_error::kPastEnd);
  }
  if (load && !bytes.LoadWhole(info.pictureLength)) throw MalformedPictureException(picture_error::kUnreadable);
}
