#include "scan/picture_start.h"

#include <limits>

#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "base/utf8_chars.h"

namespace {

struct KindNames {
  ContentKind kind;
  const char* start;   // the picture start's name
  const char* ext1;    // the extensions that name the same picture
  const char* ext2;
};

constexpr KindNames kKinds[] = {
    {ContentJpeg, "?.jpg", ".JPG", ".JPEG"}, {ContentTiff, "?.tif", ".TIF", ".TIFF"},
    {ContentPng, "?.png", ".PNG", nullptr},  {ContentGif, "?.gif", ".GIF", nullptr},
    {ContentPsd, "?.psd", ".PSD", nullptr},  {ContentBmp, "?.bmp", ".BMP", nullptr},
};

const KindNames* Find(ContentKind kind) {
  for (const KindNames& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

bool EndsWith(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && EqualsIgnoringAsciiCase(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

std::string PictureStartName(ContentKind kind) {
  const KindNames* k = Find(kind);
  return k ? k->start : "";
}

bool NameFitsPictureKind(std::string_view name, ContentKind kind) {
  const KindNames* k = Find(kind);
  if (!k) return false;
  return EndsWith(name, k->ext1) || (k->ext2 && EndsWith(name, k->ext2));
}

bool AddPictureStart(COrvaneDoc& doc, ListObserver* view, ContentKind kind, int64_t cluster,
                     const std::string& lostPath, const ClusterBatchReader* walkBatch) {
  const std::string name = PictureStartName(kind);
  if (name.empty()) return false;
  if (!PatternMatchesAll(doc.request.filePattern) && !MatchNamePattern(name, doc.request.namePattern)) return false;
  // The entries' first clusters are 32-bit: a picture further out cannot be
  // listed under them.
  if (cluster <= 0 || cluster > std::numeric_limits<int32_t>::max()) return false;
  for (int32_t item : doc.foundFileList.EntriesWithFirstCluster(static_cast<int32_t>(cluster)))
    if (NameFitsPictureKind(doc.foundFileList.fileNameArray[item], kind)) return false;

  FoundFile file;
  file.name = name;
  file.directory = lostPath;
  file.condition = Condition::Good;
  file.mftNum = -1;
  file.mftCluster = -1;
  file.firstCluster = static_cast<int32_t>(cluster);
  AddFoundFile(doc, view, std::move(file), walkBatch);
  return true;
}
