/*
 * Builds the progress facts from the document and the two numbers passed in, leaving the document
 * unchanged. The fraction is limited to 0 to 1 first, because the bytes done are computed from it
 * rather than counted. Picture kinds are counted afresh on each call by matching the found names
 * against a table of endings.
 */
#include "scan/scan_progress.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/utf8_chars.h"
#include "ntfs/volume_session.h"
#include "scan/orvane_doc.h"
#include "volume/vcb.h"

namespace {

// The kinds counted in picture rescue, by the ending of the names it gives.
struct Kind {
  const char* label;
  std::array<std::string_view, 2> endings;
};
constexpr Kind kKinds[] = {
    {"JPEG", {".jpg", ".jpeg"}}, {"TIFF", {".tif", ".tiff"}}, {"NEF", {".nef", ""}}, {"PNG", {".png", ""}},
    {"GIF", {".gif", ".gif89a"}}, {"PSD", {".psd", ""}},      {"BMP", {".bmp", ""}},
};

bool EndsWithIgnoringCase(std::string_view name, std::string_view ending) {
  // An empty ending would match any name, so it is refused here; the size test keeps the
  // subtraction from wrapping below zero.
  return !ending.empty() && name.size() >= ending.size() &&
         EqualsIgnoringAsciiCase(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

ProgressFacts GatherScanProgress(const COrvaneDoc& doc, double fraction, double elapsedSeconds) {
  ProgressFacts facts;
  facts.fraction = std::clamp(fraction, 0.0, 1.0);
  facts.elapsedSeconds = elapsedSeconds;
  const FoundFileList& list = doc.foundFileList;
  facts.filesFound = list.size();
  const bool clusterWalk = doc.request.scanMethod == ScanMethod::ClusterScan || doc.request.scanMethod == ScanMethod::PictureRescue;
  if (clusterWalk && doc.operation.loadedVolume && doc.operation.loadedVolume->Vcb) {
    facts.bytesTotal = VolumeDataBytes(*doc.operation.loadedVolume->Vcb);
    facts.bytesDone = static_cast<uint64_t>(static_cast<double>(facts.bytesTotal) * facts.fraction);
  }
  if (doc.request.scanMethod == ScanMethod::PictureRescue) {
    // Kinds without a picture get an entry too, in table order, so index k means the same kind in
    // both lists below.
    for (const Kind& kind : kKinds) facts.kinds.emplace_back(kind.label, 0);
    for (const std::string& name : list.fileNameArray)
      for (size_t k = 0; k < std::size(kKinds); ++k)
        if (EndsWithIgnoringCase(name, kKinds[k].endings[0]) || EndsWithIgnoringCase(name, kKinds[k].endings[1])) {
          ++facts.kinds[k].second;
          break;
        }
  }
  return facts;
}
