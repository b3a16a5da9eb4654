/*
 * Turns a picture kind recognised at a cluster into a list entry with a placeholder name. One
 * table drives both directions: the name a new start gets, and the extensions by which an existing
 * entry counts as the same picture. AddPictureStart makes its refusals before it builds the entry,
 * then leaves the analysis and the append to AddFoundFile.
 */
#include "scan/picture_start.h"

#include <array>
#include <limits>

#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "base/utf8_chars.h"

namespace {

struct KindNames {
  ContentKind kind;
  const char* start;                // the picture start's name
  std::array<const char*, 6> same;  // the extensions that name the same picture (null: no more)
};

// A TIFF start may be a raw file that begins as a TIFF does: an entry named
// for one of those is the same picture.
const KindNames kKinds[] = {
    {ContentJpeg, "?.jpg", {".JPG", ".JPEG"}},
    {ContentTiff, "?.tif", {".TIF", ".TIFF", ".NEF", ".DNG", ".ARW", ".PEF"}},
    {ContentPng, "?.png", {".PNG"}},
    {ContentGif, "?.gif", {".GIF"}},
    {ContentPsd, "?.psd", {".PSD"}},
    {ContentBmp, "?.bmp", {".BMP"}},
    {ContentHeic, "?.heic", {".HEIC", ".HEIF", ".HIF"}},
    {ContentHeif, "?.heif", {".HEIF", ".HEIC", ".HIF"}},
    {ContentAvif, "?.avif", {".AVIF"}},
    {ContentCr3, "?.cr3", {".CR3"}},
    {ContentMp4, "?.mp4", {".MP4", ".M4V"}},
    {ContentMov, "?.mov", {".MOV", ".QT"}},
    {Content3gp, "?.3gp", {".3GP", ".3G2"}},
    {ContentAvi, "?.avi", {".AVI"}},
    {ContentNef, "?.nef", {".NEF", ".NRW"}},
    {ContentCr2, "?.cr2", {".CR2"}},
    {ContentArw, "?.arw", {".ARW", ".SR2", ".SRF"}},
    {ContentDng, "?.dng", {".DNG"}},
    {ContentOrf, "?.orf", {".ORF"}},
    {ContentRw2, "?.rw2", {".RW2"}},
    {ContentPef, "?.pef", {".PEF"}},
    {ContentRaf, "?.raf", {".RAF"}},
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

// Compares the whole name and its case, so "?.jpg" matches but "?.JPG" and "a.jpg" do not.
bool IsPictureStartName(std::string_view name) {
  for (const KindNames& k : kKinds)
    if (name == k.start) return true;
  return false;
}

std::string PictureStartName(ContentKind kind) {
  const KindNames* k = Find(kind);
  return k ? k->start : "";
}

// One name can fit several kinds: "shot.nef" fits both ContentTiff and ContentNef, so a start
// recognised only as a TIFF does not list that file twice.
bool NameFitsPictureKind(std::string_view name, ContentKind kind) {
  const KindNames* k = Find(kind);
  if (!k) return false;
  for (const char* ending : k->same)
    if (ending && EndsWith(name, ending)) return true;
  return false;
}

bool AddPictureStart(COrvaneDoc& doc, ListObserver* view, ContentKind kind, int64_t cluster,
                     const std::string& lostPath, const ClusterBatchReader* walkBatch) {
  const std::string name = PictureStartName(kind);
  if (name.empty()) return false;
  // The pattern is matched against the placeholder, such as "?.jpg", since no real name is known
  // yet.
  if (!PatternMatchesAll(doc.request.filePattern) && !MatchNamePattern(name, doc.request.namePattern)) return false;
  // The entries' first clusters are 32-bit: a picture further out cannot be
  // listed under them.
  if (cluster <= 0 || cluster > std::numeric_limits<int32_t>::max()) return false;
  // Several entries can start at one cluster, and one fitting name is enough to refuse. At cluster
  // 500, "a.jpeg" blocks a JPEG start, while "a.txt" does not.
  for (int32_t item : doc.foundFileList.EntriesWithFirstCluster(static_cast<int32_t>(cluster)))
    if (NameFitsPictureKind(doc.foundFileList.fileNameArray[item], kind)) return false;

  FoundFile file;
  file.name = name;
  file.directory = lostPath;
  file.condition = Condition::Good;
  // With both record numbers at -1, the picture steps treat the entry as found by its bytes alone,
  // and may drop it if it proves not to be a picture.
  file.mftNum = -1;
  file.mftCluster = -1;
  file.firstCluster = static_cast<int32_t>(cluster);
  AddFoundFile(doc, view, std::move(file), walkBatch);
  return true;
}
