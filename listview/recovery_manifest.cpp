/*
 * Turns the outcomes of a recovery into JSON text and saves it in the destination folder.
 * WriteRecoveryManifest creates the file and passes a sink to WriteRecoveryManifestText, which
 * builds one piece per outcome from the found-file list's parallel arrays and the document's drive
 * and volume tables. The sink gathers the pieces in a buffer and writes it out when it is full; a
 * false from it travels back through the builder and ends the work. RecoveryManifestText runs the
 * same builder with a sink that appends to a string.
 */
#include "listview/recovery_manifest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "listview/iso_time.h"
#include "listview/text_escape.h"
#include "recover/recover_commands.h"
#include "recover/recovery_file.h"
#include "recover/recovery_notices.h"
#include "scan/found_file_list.h"
#include "scan/orvane_doc.h"
#include "volume/checks.h"
#include "volume/drive_table.h"

namespace {

// Starts with the comma, so it can only follow an earlier member of the same object; `key` goes
// out unescaped and must need no escaping.
void Field(std::string& out, const char* key, const std::string& value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, value);
}

// Empty text becomes JSON null, so callers pass an empty string for a fact that is not known.
void FieldOrNull(std::string& out, const char* key, const std::string& value) {
  if (value.empty()) {
    out += ",\"";
    out += key;
    out += "\":null";
  } else {
    Field(out, key, value);
  }
}

// `path` relative to `directory` when it lies inside it.
std::string RelativeTo(const std::string& path, std::string directory) {
  // The closing slash makes the prefix end at a folder boundary: "/out" becomes "/out/", which
  // matches "/out/a.txt" (giving "a.txt") but not "/outer/a.txt". The comparison is on the text
  // alone.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  if (directory == "./" && path.find('/') == std::string::npos) return path;
  if (!directory.empty() && path.compare(0, directory.size(), directory) == 0) return path.substr(directory.size());
  return path;
}

}  // namespace

bool WriteRecoveryManifestText(const COrvaneDoc& doc, const RecoveryCounts& counts, const std::string& directory,
                               FILETIME now, const ManifestSink& write) {
  const FoundFileList& list = doc.foundFileList;
  std::string out = "{\"program\":";
  AppendJsonString(out, std::string("Quorvel Zevu ") + QUORVEL_VERSION);
  FieldOrNull(out, "created", IsoTimeText(now, true).value_or(std::string()));
  // The destination as an absolute path, when it exists.
  std::string shown = directory;
  if (char* real = ::realpath(directory.c_str(), nullptr)) {
    // realpath allocates the text it returns, so it is copied and then freed; when it gives null,
    // the directory stays as the caller wrote it.
    shown = real;
    std::free(real);
  }
  Field(out, "destination", shown);
  out += ",\"files\":[";
  if (!write(out)) return false;
  // Cleared only once an entry is really built, so outcomes skipped below leave no stray comma.
  bool first = true;
  for (const FileOutcome& o : counts.outcomes) {
    // The number becomes the index into the list's arrays, so one outside the list is passed over.
    if (o.itemNum < 0 || static_cast<size_t>(o.itemNum) >= list.size()) continue;
    const size_t i = static_cast<size_t>(o.itemNum);
    const char letter = list.driveArray[i];
    // Replaces the text already handed to `write`; `out` holds one entry at a time.
    out = first ? "\n " : ",\n ";
    first = false;
    out += "{\"entry\":" + std::to_string(o.itemNum);
    // The entry's path on the volume as the list holds it (a lost first letter as '?').
    std::string sourcePath = list.fileDirArray[i];
    if (sourcePath.empty() || sourcePath.back() != '\\') sourcePath += '\\';
    Field(out, "sourcePath", sourcePath + list.fileNameArray[i]);
    FieldOrNull(out, "drive", letter ? std::string(1, letter) : std::string());
    const DriveEntry* drive = doc.operation.drives ? doc.operation.drives->Find(letter) : nullptr;
    FieldOrNull(out, "source", drive ? drive->source : std::string());
    const auto volume = doc.operation.listedVolumes.find(letter);
    FieldOrNull(out, "volume", volume == doc.operation.listedVolumes.end() ? std::string() : volume->second.Describe());
    Field(out, "condition", ConditionText(list.conditionArray[i]));
    out += ",\"size\":" + std::to_string(list.fileSizeArray[i]);
    out += o.recovered ? ",\"recovered\":true" : ",\"recovered\":false";
    out += o.recovered && !o.unreadable.empty() ? ",\"damaged\":true" : ",\"damaged\":false";
    FieldOrNull(out, "writtenTo", o.recovered ? RelativeTo(o.writtenTo, directory) : std::string());
    out += ",\"bytes\":" + std::to_string(o.recovered ? o.bytes : 0);
    FieldOrNull(out, "sha256", o.recovered ? o.sha256 : std::string());
    // The bytes of a recovered file that could not be read (zeros in their place).
    out += ",\"unreadable\":[";
    for (size_t k = 0; k < o.unreadable.size(); ++k) {
      if (k) out += ',';
      out += "{\"offset\":" + std::to_string(o.unreadable[k].first) +
             ",\"length\":" + std::to_string(o.unreadable[k].length) + "}";
    }
    out += "]";
    // A picture whose data breaks: from where (its bytes from there on are as
    // the volume held them, but do not make a picture).
    if (const uint64_t damagedAt = list.pictureDamagedAtArray[i]; damagedAt != 0)
      out += ",\"damagedAt\":" + std::to_string(damagedAt);
    // Reason and detail belong to failures, writtenTo and sha256 to successes; the pair that does
    // not apply is null.
    FieldOrNull(out, "reason", o.recovered ? std::string() : std::string(NotRecoveredText(o.reason)));
    FieldOrNull(out, "detail", o.recovered ? std::string() : o.detail);
    out += "}";
    if (!write(out)) return false;
  }
  return write("\n]}\n");
}

std::string RecoveryManifestText(const COrvaneDoc& doc, const RecoveryCounts& counts, const std::string& directory,
                                 FILETIME now) {
  std::string text;
  WriteRecoveryManifestText(doc, counts, directory, now, [&text](const std::string& piece) {
    text += piece;
    return true;
  });
  return text;
}

std::optional<std::string> WriteRecoveryManifest(const COrvaneDoc& doc, const RecoveryCounts& counts,
                                                 std::string* error) {
  if (counts.destination.empty() || counts.outcomes.empty()) {
    *error = "no file was recovered anywhere";
    return std::nullopt;
  }
  FILETIME now{};
  UnixSecondsToFileTime(static_cast<int64_t>(std::time(nullptr)), now);
  Notices notices(Notices::Mode::Keep);
  RecoveryFile file;
  if (!CreateRecoveryFile(file, counts.destination, "recovery.json", 0, nullptr, true, nullptr, &notices)) {
    *error = notices.all().empty() ? std::string("cannot be created") : notices.all().front().text;
    return std::nullopt;
  }
  // Written in pieces of about 256 KiB: the manifest of many files with long
  // paths is never held whole.
  constexpr size_t kPieceBytes = size_t{256} << 10;
  int writeError = 0;
  std::string pending;
  auto flush = [&] {
    const bool ok = file.Write(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), &writeError);
    pending.clear();
    return ok;
  };
  const bool written = WriteRecoveryManifestText(doc, counts, counts.destination, now, [&](const std::string& piece) {
    pending += piece;
    // Below 262144 bytes a piece is only kept; the one that reaches that size sends the whole
    // buffer out.
    return pending.size() < kPieceBytes || flush();
  });
  // After a failed write no further flush is tried; after a good run this flush writes the
  // remainder still in the buffer.
  if (!written || !flush()) {
    *error = LastErrorText(writeError);
    file.Discard();
    return std::nullopt;
  }
  // Taken before Close, as both the unlink on failure and the result need it.
  const std::string path = file.Path();
  if (!file.Close(&notices)) {
    *error = notices.all().empty() ? std::string("cannot be closed") : notices.all().front().text;
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}
