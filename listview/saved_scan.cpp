/*
 * Parses a saved scan line by line into a SavedScan and later moves it into a document.
 * LoadSavedScan opens the file, and ReadSavedScan hands each line's JSON object to ReadLine, which
 * pulls the fields through a LineReader. That reader keeps only its first fault, so ReadLine can
 * read on and test once before it adds anything to the scan. The first line fixes the scan's
 * method and formats, and later lines are compared with it. SavedLettersOf finds which saved
 * drives match a given volume, and UseSavedScan fills the document, using a map from saved to
 * present letters.
 */
#include "listview/saved_scan.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>

#include "listview/cluster_extents_text.h"
#include "listview/iso_time.h"
#include "listview/json_lines.h"
#include "listview/json_object.h"
#include "scan/found_file_list.h"
#include "scan/orvane_doc.h"

namespace {

// Longest texts a scan gives: a name of 255 UTF-16 units (3 bytes each at
// most) with the scan's suffix; a directory of many such names.
constexpr size_t kMaxName = 1024;
constexpr size_t kMaxDirectory = 64 * 1024;
// Volumes of up to 2^40 sectors (512 TiB of 512-byte sectors).
constexpr int64_t kMaxSectors = int64_t{1} << 40;
constexpr uint32_t kMaxClusterBytes = 2u << 20;

// One line's fields, read and checked; the first fault names the field.
class LineReader {
 public:
  explicit LineReader(const JsonObject& object) : object_(object) {}

  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  // Null means the key is absent, which is recorded as a fault; a JSON null comes back as a value
  // of its own kind.
  const JsonValue* Get(const char* key) {
    const JsonValue* value = object_.Find(key);
    if (!value) Fault(key, "missing");
    return value;
  }

  std::string String(const char* key, size_t maxBytes) {
    const JsonValue* value = Get(key);
    if (!value) return {};
    if (value->kind != JsonValue::Kind::String) return Fault(key, "not a string"), std::string();
    if (value->text.size() > maxBytes) return Fault(key, "longer than " + std::to_string(maxBytes) + " bytes"), std::string();
    return value->text;
  }

  // A string, or nothing for null.
  std::optional<std::string> StringOrNull(const char* key, size_t maxBytes) {
    const JsonValue* value = Get(key);
    // A missing key and a JSON null both give nothing, but only the missing key has set a fault.
    if (!value || value->kind == JsonValue::Kind::Null) return std::nullopt;
    return String(key, maxBytes);
  }

  // A whole number from `min` to `max`, written without fraction or exponent.
  template <class T>
  T Integer(const char* key, T min, T max) {
    const JsonValue* value = Get(key);
    if (!value) return T{};
    if (value->kind != JsonValue::Kind::Number) return Fault(key, "not a number"), T{};
    const std::string& text = value->text;
    const bool negative = !text.empty() && text[0] == '-';
    // from_chars takes no minus sign for an unsigned type, so "-3" would be called not a whole
    // number; here it is reported as out of range. "-1.5" goes on to the checks below.
    if (negative && min >= T{} && text.find_first_of(".eE") == std::string::npos)
      return Fault(key, "out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"), T{};
    T number{};
    // The number is converted from its text, so 64-bit values keep every digit. The text must be
    // used up to its end: "1.5" stops at the point and "1e3" at the e, and both are refused. For a
    // 16-bit type 70000 is already out of range for from_chars, while 300 against a minimum of 512
    // is caught by the comparison.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && end == text.data() + text.size() &&
                                                 (number < min || number > max)))
      return Fault(key, "out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")"), T{};
    if (ec != std::errc() || end != text.data() + text.size()) return Fault(key, "not a whole number"), T{};
    return number;
  }

  // An ISO 8601 time, or 0 for null.
  FILETIME Time(const char* key, bool utc) {
    const std::optional<std::string> text = StringOrNull(key, 64);
    if (!text) return {};
    const std::optional<FILETIME> time = ParseIsoTime(*text, utc);
    if (!time) Fault(key, utc ? "not a UTC time (YYYY-MM-DDTHH:MM:SS[.fffffff]Z)" : "not a time (YYYY-MM-DDTHH:MM:SS)");
    return time.value_or(FILETIME{});
  }

  // Later faults are dropped, as they may only follow from the first one.
  void Fault(const std::string& key, const std::string& what) {
    if (error_.empty()) error_ = key + ": " + what;
  }

 private:
  const JsonObject& object_;
  std::string error_;
};

// Compares with the words ConditionText produces, so a condition is read back only in the spelling
// the program itself writes.
std::optional<Condition> ConditionOfText(const std::string& text) {
  for (Condition c : {Condition::Damaged, Condition::Hopeless, Condition::Poor, Condition::Good, Condition::Excellent,
                      Condition::Directory})
    if (ConditionText(c) == text) return c;
  return std::nullopt;
}

std::optional<ScanMethod> MethodOfText(const std::string& text) {
  for (ScanMethod m : {ScanMethod::DeletedFiles, ScanMethod::ClusterScan, ScanMethod::PictureRescue})
    if (text == ScanMethodName(m)) return m;
  return std::nullopt;
}

bool KnownFileSystem(const std::string& name) {
  return name == "NTFS" || name == "FAT12" || name == "FAT16" || name == "FAT32" || name == "exFAT";
}

// v & (v - 1) clears the lowest set bit: 4096 & 4095 is 0, but 3072 & 3071 leaves 2048.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// How the scan read the volume: as FAT (its directories end in '\' only at
// the root) or as NTFS.
bool ReadAsFat(const SavedScan& scan, const VolumeIdentity& identity) {
  // For a scan other than of deleted files, a previous format, when given, decides over the
  // volume's present file system; an exFAT one counts as FAT here, since ReadLine sets both flags
  // for it.
  if (scan.method != ScanMethod::DeletedFiles && scan.previousFormatIsFat) return *scan.previousFormatIsFat;
  return identity.fileSystem != "NTFS";
}

// The directory as the scan gave it: the list ends every one in '\'; a FAT
// folder had none, nor the lost folder ("D:\?") of a picture found by its
// bytes alone (an NTFS record's lost path is "D:\?\").
std::string ScannedDirectory(std::string directory, bool readAsFat, bool pictureByContent) {
  const bool lostFolder = directory.size() == 5 && directory[3] == '?';
  // The length test keeps the root "D:\" whole; on FAT "D:\Docs\" becomes "D:\Docs".
  if ((readAsFat || (lostFolder && pictureByContent)) && directory.size() > 3 && directory.back() == '\\')
    directory.pop_back();
  return directory;
}

// One line into `scan`: its entry, and its drive's volume and scan facts,
// which must agree with the lines before it.
bool ReadLine(const JsonObject& object, bool first, SavedScan& scan, std::string* error) {
  LineReader r(object);
  SavedEntry entry;
  // Refers into `entry`, so it must not be used once the entry has been moved into the scan at the
  // end.
  FoundFile& file = entry.file;

  const std::string drive = r.String("drive", 1);
  if (r.ok() && (drive.size() != 1 || drive[0] < 'A' || drive[0] > 'Z')) r.Fault("drive", "not a drive letter A to Z");
  const std::string methodText = r.String("method", 16);
  const std::optional<ScanMethod> method = MethodOfText(methodText);
  if (r.ok() && !method) r.Fault("method", "not deleted, cluster or pictures");
  const std::optional<std::string> previousText = r.StringOrNull("previousFormat", 8);
  // Three states: FAT and exFAT give true, NTFS false, null nothing; exFAT also sets the second
  // flag.
  std::optional<bool> previous;
  bool previousExfat = false;
  if (previousText) {
    if (*previousText == "FAT") previous = true;
    else if (*previousText == "NTFS") previous = false;
    else if (*previousText == "exFAT") previous = previousExfat = true;
    else r.Fault("previousFormat", "not FAT, exFAT, NTFS or null");
  }
  // Lists written before the sector-wise reading of a former exFAT volume do not say.
  bool bySector = false;
  if (const JsonValue* v = object.Find("bySector")) {
    if (v->kind == JsonValue::Kind::True) bySector = true;
    else if (v->kind != JsonValue::Kind::False) r.Fault("bySector", "not true or false");
  }

  SavedVolume volume;
  VolumeIdentity& identity = volume.identity;
  identity.fileSystem = r.String("fileSystem", 8);
  if (r.ok() && !KnownFileSystem(identity.fileSystem)) r.Fault("fileSystem", "not NTFS, FAT12, FAT16, FAT32 or exFAT");
  const std::string serial = r.String("serial", 16);
  if (r.ok() && !ParseSerialText(serial, &identity.serial)) r.Fault("serial", "not 8 or 16 hex digits");
  identity.bytesPerSector = r.Integer<uint32_t>("sectorBytes", 512, 4096);
  if (r.ok() && !PowerOfTwo(identity.bytesPerSector)) r.Fault("sectorBytes", "not 512, 1024, 2048 or 4096");
  identity.sectors = r.Integer<int64_t>("sectors", 1, kMaxSectors);
  identity.bytesPerCluster = r.Integer<uint32_t>("clusterBytes", 512, kMaxClusterBytes);
  if (r.ok() && (!PowerOfTwo(identity.bytesPerCluster) || identity.bytesPerCluster < identity.bytesPerSector))
    r.Fault("clusterBytes", "not a power of two of at least one sector");
  volume.source = r.StringOrNull("source", 4096).value_or(std::string());
  if (r.ok() && !volume.source.empty() && volume.source[0] != '/') r.Fault("source", "not an absolute path");

  file.name = r.String("name", kMaxName);
  std::string directory = r.String("directory", kMaxDirectory);
  if (r.ok() && (directory.size() < 3 || directory[0] != drive[0] || directory[1] != ':' || directory[2] != '\\'))
    r.Fault("directory", "does not begin with the entry's drive (\"" + drive + ":\\\")");
  file.size = r.Integer<uint64_t>("size", 0, std::numeric_limits<uint64_t>::max());
  // Used for lastWrite only when no UTC time can be converted below.
  const FILETIME modified = r.Time("modified", false);
  const FILETIME modifiedUtc = r.Time("modifiedUtc", true);
  FileTimes& times = file.times;
  times.modified = FileTimeToU64(modifiedUtc);
  times.created = FileTimeToU64(r.Time("created", true));
  times.changed = FileTimeToU64(r.Time("changed", true));
  times.accessed = FileTimeToU64(r.Time("accessed", true));
  times.nameCreated = FileTimeToU64(r.Time("fileNameCreated", true));
  times.nameModified = FileTimeToU64(r.Time("fileNameModified", true));
  times.nameChanged = FileTimeToU64(r.Time("fileNameChanged", true));
  times.nameAccessed = FileTimeToU64(r.Time("fileNameAccessed", true));
  const std::string conditionText = r.String("condition", 64);
  const std::optional<Condition> condition = ConditionOfText(conditionText);
  if (r.ok() && !condition) r.Fault("condition", "not a condition the list shows");

  // Clusters inside the volume: the data area's clusters are 2 .. N + 1 on FAT.
  const int64_t clusters =
      identity.bytesPerCluster ? identity.sectors * identity.bytesPerSector / identity.bytesPerCluster : 0;
  // The limit for cluster numbers: 2048000 sectors of 512 bytes in clusters of 4096 make 256000
  // clusters, so the highest number is 256001. It is capped because cluster numbers are read as
  // 32-bit values. bytesPerCluster can be 0 after an earlier fault, hence the guard against
  // dividing by it.
  const int32_t maxCluster = static_cast<int32_t>(std::min<int64_t>(clusters + 1, INT32_MAX));
  file.mftNum = r.Integer<int32_t>("mft", -1, INT32_MAX);
  file.mftCluster = r.Integer<int32_t>("mftCluster", -1, maxCluster);
  file.firstCluster = r.Integer<int32_t>("firstCluster", -1, maxCluster);
  file.attributes = r.Integer<uint32_t>("attributes", 0, UINT32_MAX);
  entry.width = r.Integer<uint16_t>("width", 0, UINT16_MAX);
  entry.height = r.Integer<uint16_t>("height", 0, UINT16_MAX);
  if (object.Find("fatChain")) file.fatChain = r.Integer<uint8_t>("fatChain", 0, 1);
  // A picture's own facts, present only when it records them.
  if (object.Find("taken")) entry.taken = FileTimeToU64(r.Time("taken", false));
  if (object.Find("camera")) entry.camera = r.String("camera", 256);
  // Where a damaged picture breaks lies inside it (at its end when its data ran out).
  if (object.Find("damagedAt")) file.damagedAt = r.Integer<uint64_t>("damagedAt", 1, std::max<uint64_t>(file.size, 1));
  // The clusters of a file found in pieces: inside the volume, the first at
  // the first cluster, and as many as its size takes (recovery reads them all).
  if (object.Find("clusters") && r.ok()) {
    // Read only when the fields before it are good, because the checks use maxCluster, the size
    // and firstCluster.
    const std::string text = r.String("clusters", kMaxSavedExtents * 24);
    std::string what;
    std::optional<VolumeExtents> extents = r.ok() ? ParseExtentsText(text, 0, maxCluster, &what) : std::nullopt;
    // Rounds up without adding to the size, which could overflow near the 64-bit limit: 10000
    // bytes in clusters of 4096 give 2 + 1 = 3.
    const uint64_t needed =
        identity.bytesPerCluster ? file.size / identity.bytesPerCluster + (file.size % identity.bytesPerCluster != 0) : 0;
    if (r.ok() && !extents) r.Fault("clusters", what);
    if (r.ok() && extents->front().first != file.firstCluster) r.Fault("clusters", "the first cluster is not firstCluster");
    if (r.ok() && ExtentClusters(*extents) != needed)
      r.Fault("clusters", std::to_string(ExtentClusters(*extents)) + " clusters for a size that takes " +
                              std::to_string(needed));
    if (r.ok()) file.extents = std::move(*extents);
  }
  // Nothing has been put into `scan` up to here, and the optionals for method and condition hold a
  // value once r.ok() is true.
  if (!r.ok()) {
    *error = r.error();
    return false;
  }

  if (first) {
    scan.method = *method;
    scan.previousFormatIsFat = previous;
    scan.previousFormatIsExfat = previousExfat;
    scan.bySector = bySector;
  } else if (scan.method != *method || scan.previousFormatIsFat != previous ||
             scan.previousFormatIsExfat != previousExfat || scan.bySector != bySector) {
    *error = "method, previousFormat: not the same as on the lines before";
    return false;
  }
  // The first line naming a drive stores its volume; each later line of that drive must give the
  // same identity and the same source.
  const auto known = scan.volumes.find(drive[0]);
  if (known == scan.volumes.end()) {
    scan.volumes.emplace(drive[0], volume);
  } else if (!(known->second.identity == identity) || known->second.source != volume.source) {
    *error = "drive " + drive + ": another volume than on the lines before";
    return false;
  }

  file.drive = drive[0];
  const bool pictureByContent = scan.method == ScanMethod::PictureRescue && file.mftNum < 0 && file.mftCluster <= 0;
  // Comes after the first line has set the method and previous format, which ReadAsFat looks at.
  file.directory = ScannedDirectory(std::move(directory), ReadAsFat(scan, identity), pictureByContent);
  file.condition = *condition;
  // The exact UTC time, as the local time of this machine; else the local time as written.
  FILETIME local{};
  if ((modifiedUtc.dwHighDateTime || modifiedUtc.dwLowDateTime) && FileTimeToLocalFileTime(modifiedUtc, local))
    file.lastWrite = local;
  else
    file.lastWrite = modified;
  scan.entries.push_back(std::move(entry));
  return true;
}

}  // namespace

std::optional<SavedScan> ReadSavedScan(std::istream& in, std::string* error) {
  SavedScan scan;
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline removes the LF only, so a CR LF ending leaves a CR to drop.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string what;
    const std::optional<JsonObject> object = ParseJsonObject(line, &what);
    // An empty entry list marks the first line, because a line read well adds one entry and a bad
    // one ends the reading. A fault returns nothing, so entries already read are dropped with
    // `scan`.
    if (!object || !ReadLine(*object, scan.entries.empty(), scan, &what)) {
      *error = "line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    }
  }
  // The loop ends at the end of the input and on a read error alike; bad() tells the error.
  if (in.bad()) {
    *error = "the list could not be read";
    return std::nullopt;
  }
  if (scan.entries.empty()) {
    *error = "the list holds no entry";
    return std::nullopt;
  }
  return scan;
}

std::optional<SavedScan> LoadSavedScan(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot be opened";
    return std::nullopt;
  }
  return ReadSavedScan(in, error);
}

// Goes through the map in letter order; the result may be empty, or hold several letters when the
// same volume was saved under more than one.
std::vector<char> SavedLettersOf(const SavedScan& saved, const VolumeIdentity& identity) {
  std::vector<char> letters;
  for (const auto& [letter, volume] : saved.volumes)
    if (volume.identity == identity) letters.push_back(letter);
  return letters;
}

void UseSavedScan(COrvaneDoc& doc, SavedScan&& saved, const std::map<char, char>& letters) {
  // Old entries and volumes must go first, or the appended entries would be numbered after them
  // and old letters would keep their identities.
  EmptyFoundFileList(doc.foundFileList, nullptr);
  doc.operation.listedVolumes.clear();
  doc.request.scanMethod = saved.method;
  doc.request.previousFormatIsFat = saved.previousFormatIsFat;
  doc.request.previousFormatIsExfat = saved.previousFormatIsExfat;
  doc.request.bySector = saved.bySector;
  for (const auto& [from, to] : letters) {
    const auto volume = saved.volumes.find(from);
    if (volume != saved.volumes.end() && to) doc.operation.listedVolumes[to] = volume->second.identity;
  }
  for (SavedEntry& entry : saved.entries) {
    const auto now = letters.find(entry.file.drive);
    const char letter = now == letters.end() ? 0 : now->second;
    entry.file.drive = letter;
    // The path must name the present drive: saved as D and now E, "D:\Docs\" becomes "E:\Docs\".
    // With letter 0 the path keeps its old letter. ReadLine demands at least three characters, so
    // index 0 exists.
    if (letter) entry.file.directory[0] = letter;
    doc.foundFileList.Append(std::move(entry.file), 0, entry.width, entry.height, entry.taken, std::move(entry.camera));
  }
  saved.entries.clear();
}
