// Camera raw files of the TIFF family: measured as a TIFF is, then named by
// what marks them. CR2, ORF and RW2 carry signatures of their own in the
// header; a DNG has its DNGVersion tag; NEF, ARW and PEF begin as plain TIFF
// files and are told by their maker, when a directory holds the sensor's
// data (a TIFF a camera wrote as a finished picture stays a TIFF). The
// largest JPEG their directories locate is the thumbnail.
#include <string_view>

#include "picture/picture_measure.h"

namespace {

bool MakeIs(const PictureInfo& info, std::string_view maker) {
  return info.make.size() >= maker.size() && std::string_view(info.make).substr(0, maker.size()) == maker;
}

void Name(PictureInfo& info) {
  if (info.kind == ContentTiff) {
    if (info.dng) info.kind = ContentDng;
    else if (info.rawData && (MakeIs(info, "NIKON") || MakeIs(info, "Nikon"))) info.kind = ContentNef;
    else if (info.rawData && (MakeIs(info, "SONY") || MakeIs(info, "Sony"))) info.kind = ContentArw;
    else if (info.rawData && (MakeIs(info, "PENTAX") || MakeIs(info, "RICOH"))) info.kind = ContentPef;
  }
  if (info.kind != ContentTiff && info.tiffPreviewLength != 0 && info.pictureLength != 0 &&
      Fits(info.pictureLength, info.tiffPreviewOffset, info.tiffPreviewLength)) {
    info.thumbnailOffset = info.tiffPreviewOffset;
    info.thumbnailLength = info.tiffPreviewLength;
  }
}

}  // namespace

void MeasureTiffFamily(PictureBytes& bytes, PictureInfo& info, bool loadWhole) {
  try {
    MeasureTiff(bytes, info, loadWhole);
  } catch (const MalformedPictureException&) {
    Name(info);
    throw;
  }
  Name(info);
}
