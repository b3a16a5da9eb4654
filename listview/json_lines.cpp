/*
 * Serialises found-file entries to JSON by appending to one string, with literal keys and
 * separators rather than a JSON library. Text that repeats is prepared ahead: condition names when
 * the object is made, and the volume's fields when a drive is first met. A line runs from name and
 * directory through times, condition and numbers to the optional picture and cluster fields, and
 * ends with the volume's fields. Because prepared text is reused, the scan's request and volume
 * details should be settled before the first line is asked for.
 */
#include "listview/json_lines.h"

#include <charconv>
#include <cstring>

#include "base/filetime.h"
#include "listview/cluster_extents_text.h"
#include "listview/iso_time.h"
#include "listview/text_escape.h"
#include "scan/found_file_list.h"
#include "scan/orvane_doc.h"
#include "volume/drive_table.h"
#include "volume/volume_identity.h"

namespace {

// The fixed parts of a line go through a small buffer: a literal is copied
// whole, a number written in place.
template <size_t N>
char* Put(char* at, const char (&text)[N]) {
  // N counts the literal's terminating zero, which is left out of the copy.
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// `key` (with its comma and colon) and the number.
template <size_t N, class Number>
char* PutNumberField(char* at, const char (&key)[N], Number value) {
  at = Put(at, key);
  // A 64-bit integer takes at most 20 characters, so the bound of 24 is enough. The caller's
  // buffer must have those 24 bytes free after the key.
  return std::to_chars(at, at + 24, value).ptr;
}

// The time as a quoted ISO 8601 text, or null.
void AppendTime(std::string& out, FILETIME time, bool utc) {
  const std::optional<std::string> text = IsoTimeText(time, utc);
  if (!text) {
    out += "null";
    return;
  }
  out += '"';
  out += *text;
  out += '"';
}

// The UTC time of a local last-write time, by the machine's time zone; 0 when none.
FILETIME UtcOfLocal(FILETIME local) {
  FILETIME utc;
  // Zero is tested before the conversion, because shifting it by the zone's offset could turn "no
  // time" into a real-looking time. The zero returned is written as null.
  if ((local.dwHighDateTime == 0 && local.dwLowDateTime == 0) || !LocalFileTimeToFileTime(local, utc)) return {};
  return utc;
}

}  // namespace

const char* ScanMethodName(ScanMethod method) {
  switch (method) {
    case ScanMethod::ClusterScan: return "cluster";
    case ScanMethod::PictureRescue: return "pictures";
    case ScanMethod::DeletedFiles: break;
  }
  return "deleted";
}

// Only the pointer to the document is kept, so the document must outlive this object.
JsonLines::JsonLines(const COrvaneDoc* doc)
    : doc_(doc),
      damaged_(JsonString(ConditionText(Condition::Damaged))),
      hopeless_(JsonString(ConditionText(Condition::Hopeless))),
      poor_(JsonString(ConditionText(Condition::Poor))),
      good_(JsonString(ConditionText(Condition::Good))),
      excellent_(JsonString(ConditionText(Condition::Excellent))),
      directory_(JsonString(ConditionText(Condition::Directory))) {}

const std::string& JsonLines::ConditionJson(Condition condition) const {
  switch (condition) {
    case Condition::Damaged: return damaged_;
    case Condition::Hopeless: return hopeless_;
    case Condition::Poor: return poor_;
    case Condition::Good: return good_;
    case Condition::Excellent: return excellent_;
    case Condition::Directory: break;
  }
  return directory_;
}

// The text is built from the document on the first call for a letter and reused afterwards, so
// later changes to the request or the drive table do not show in it. It starts with a comma and
// must follow another field.
const std::string& JsonLines::VolumeFields(char letter) {
  if (auto found = volumeFields_.find(letter); found != volumeFields_.end()) return found->second;
  std::string fields = R"(,"drive":)";
  AppendJsonString(fields, letter ? std::string(1, letter) : std::string());
  if (doc_) {
    // A missing drive table, an unknown letter and an empty source all end as "source":null.
    const DriveEntry* drive = doc_->operation.drives ? doc_->operation.drives->Find(letter) : nullptr;
    fields += R"(,"source":)";
    if (drive && !drive->source.empty())
      AppendJsonString(fields, drive->source);
    else
      fields += "null";
    fields += R"(,"method":")";
    fields += ScanMethodName(doc_->request.scanMethod);
    fields += R"(","previousFormat":)";
    const std::optional<bool>& previous = doc_->request.previousFormatIsFat;
    // No value means the former format is not known and gives null. Otherwise the exFAT flag is
    // tested before the FAT one and wins over it.
    fields += !previous ? "null" : doc_->request.previousFormatIsExfat ? R"("exFAT")" : *previous ? R"("FAT")" : R"("NTFS")";
    fields += doc_->request.bySector ? R"(,"bySector":true)" : R"(,"bySector":false)";
    const auto identity = doc_->operation.listedVolumes.find(letter);
    if (identity != doc_->operation.listedVolumes.end()) {
      const VolumeIdentity& v = identity->second;
      fields += R"(,"fileSystem":)";
      AppendJsonString(fields, v.fileSystem);
      fields += R"(,"serial":")" + SerialText(v) + '"';
      fields += R"(,"sectorBytes":)" + std::to_string(v.bytesPerSector);
      fields += R"(,"sectors":)" + std::to_string(v.sectors);
      fields += R"(,"clusterBytes":)" + std::to_string(v.bytesPerCluster);
    } else {
      // The keys are written as null rather than left out, so lines made with a document have the
      // same volume keys whether or not the identity is known.
      fields += R"(,"fileSystem":null,"serial":null,"sectorBytes":null,"sectors":null,"clusterBytes":null)";
    }
  }
  // Adding to a std::map does not move its other elements, so references returned earlier stay
  // valid.
  return volumeFields_.emplace(letter, std::move(fields)).first->second;
}

std::string_view JsonLines::Line(const FoundFileList& list, size_t i) {
  line_.clear();
  line_ += R"({"name":)";
  AppendJsonString(line_, list.fileNameArray[i]);
  line_ += R"(,"directory":)";
  const std::string_view directory = list.fileDirArray[i];
  if (!directory.empty() && directory.back() == '\\') {
    AppendJsonString(line_, directory);
  } else {
    // Every file system's directory ends in '\' here, as NTFS's always do.
    std::string ended(directory);
    // An empty directory also comes here and is written as a single backslash.
    ended += '\\';
    AppendJsonString(line_, ended);
  }

  // The fixed parts: keys, numbers of at most 20 characters.
  char fixed[256];
  char* at = PutNumberField(fixed, R"(,"size":)", list.fileSizeArray[i]);
  at = Put(at, R"(,"modified":)");
  line_.append(fixed, at);
  const FILETIME local{list.fileTimeLowArray[i], list.fileTimeHighArray[i]};
  AppendTime(line_, local, false);
  const FileTimes& times = list.fileTimesArray[i];
  line_ += R"(,"modifiedUtc":)";
  // The UTC time the entry carries is preferred. The fallback uses this machine's time zone, so
  // the same entry can give a different value on a machine set to another zone.
  AppendTime(line_, times.modified ? U64ToFileTime(times.modified) : UtcOfLocal(local), true);
  const std::pair<const char*, uint64_t> others[] = {
      {R"(,"created":)", times.created},           {R"(,"changed":)", times.changed},
      {R"(,"accessed":)", times.accessed},         {R"(,"fileNameCreated":)", times.nameCreated},
      {R"(,"fileNameModified":)", times.nameModified}, {R"(,"fileNameChanged":)", times.nameChanged},
      {R"(,"fileNameAccessed":)", times.nameAccessed},
  };
  for (const auto& [key, ticks] : others) {
    // These keys are present even when the time is not known: zero ticks give null.
    line_ += key;
    AppendTime(line_, U64ToFileTime(ticks), true);
  }
  line_ += R"(,"condition":)";
  line_ += ConditionJson(list.conditionArray[i]);

  // Six fields share the buffer: their keys take 70 characters and their numbers at most 120,
  // which fits in the 256 bytes. A field added here has to be counted in.
  at = PutNumberField(fixed, R"(,"mft":)", list.mftNumArray[i]);
  at = PutNumberField(at, R"(,"mftCluster":)", list.mftClusterArray[i]);
  at = PutNumberField(at, R"(,"firstCluster":)", list.firstClusterArray[i]);
  at = PutNumberField(at, R"(,"attributes":)", list.fileAttrArray[i]);
  at = PutNumberField(at, R"(,"width":)", list.pictureWidthArray[i]);
  at = PutNumberField(at, R"(,"height":)", list.pictureHeightArray[i]);
  line_.append(fixed, at);
  // What a picture says of itself, where it says it: when it was taken and the camera.
  const uint64_t taken = list.pictureTakenArray[i];
  // Unlike the times above, an unknown value here leaves the key out instead of writing null. The
  // camera, damage, chain and cluster fields below do the same.
  if (taken != 0) {
    line_ += R"(,"taken":)";
    AppendTime(line_, U64ToFileTime(taken), false);
  }
  if (!list.cameraArray[i].empty()) {
    line_ += R"(,"camera":)";
    AppendJsonString(line_, list.cameraArray[i]);
  }
  // A damaged picture: the byte where its data breaks.
  if (const uint64_t damagedAt = list.pictureDamagedAtArray[i]; damagedAt != 0) {
    at = PutNumberField(fixed, R"(,"damagedAt":)", damagedAt);
    line_.append(fixed, at);
  }
  if (list.fatChainArray[i]) line_ += R"(,"fatChain":1)";
  // A file found in pieces: its clusters, which recovery reads in this order.
  if (const VolumeExtents* extents = list.ExtentsOf(i)) {
    line_ += R"(,"clusters":")";
    // Digits, '-' and ',' need no JSON escaping, so the text goes straight between the quotes.
    AppendExtentsText(line_, *extents);
    line_ += '"';
  }
  line_ += VolumeFields(list.driveArray[i]);
  line_ += "}\n";
  // The result is a view of the reused buffer, so a caller that keeps lines has to copy each
  // before asking for another.
  return line_;
}
