// quorvel-cli recover [options] --to DIR [--entry N]... SOURCE: the same scan
// as `scan`, then the recovery commands on the chosen entries. With --from
// LIST the entries are those of a saved JSON list instead of a new scan,
// once SOURCE is known to hold the volume the list was made of.
//
// Without --entry every file not rated "Hopeless" is recovered into DIR with
// the multi-file rules. One --entry takes the single-file flow: its question
// is answered OK, the file-save dialog with DIR and the entry's name, and the
// same-partition question Cancel unless --allow-same-volume. The summary the
// program shows in a box goes to stderr like every box, and also to stdout.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_scan.h"
#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "listview/recovery_manifest.h"
#include "listview/saved_scan.h"
#include "listview/text_escape.h"
#include "ntfs/open_volume.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "recover/recover_commands.h"
#include "scan/no_volume.h"
#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "ui/user_interface.h"
#include "volume/checks.h"
#include "volume/system_services.h"
#include "volume/vcb.h"
#include "volume/volume_identity.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The entries to recover: the ones named, or every file of the drives
// `letters` (SOURCE's) not rated "Hopeless". An entry of another drive (a
// saved list's entry of another volume) is refused.
std::optional<std::vector<int32_t>> ChooseEntries(const CliArgs& args, const FoundFileList& foundFileList,
                                                  const std::vector<char>& letters) {
  auto ofSource = [&letters](char drive) { return std::find(letters.begin(), letters.end(), drive) != letters.end(); };
  std::vector<int32_t> items;
  if (!args.entries.empty()) {
    for (uint32_t n : args.entries) {
      if (n >= foundFileList.size()) {
        std::fprintf(stderr, "quorvel-cli: --entry %u: the %s %zu entr%s (numbered from 0)\n", n,
                     args.from.empty() ? "scan found" : "list holds", foundFileList.size(),
                     foundFileList.size() == 1 ? "y" : "ies");
        return std::nullopt;
      }
      if (!ofSource(foundFileList.driveArray[n])) {
        std::fprintf(stderr, "quorvel-cli: --entry %u: the entry was found on another volume than %s\n", n,
                     args.source.c_str());
        return std::nullopt;
      }
      items.push_back(static_cast<int32_t>(n));
    }
    return items;
  }
  for (size_t i = 0; i < foundFileList.size(); ++i) {
    const Condition condition = foundFileList.conditionArray[i];
    if (condition != Condition::Hopeless && condition != Condition::Directory && ofSource(foundFileList.driveArray[i]))
      items.push_back(static_cast<int32_t>(i));
  }
  return items;
}

// Fills `doc` from the saved list --from names, once SOURCE (its drives
// `letters`: one, or each partition) is known to hold a volume the list was
// made of; each of the list's volumes moves to the drive that holds it now.
// Returns the exit status.
int UseSavedList(const CliArgs& args, const DriveTable& drives, const std::vector<char>& letters, COrvaneDoc& doc) {
  std::string error;
  std::optional<SavedScan> saved = LoadSavedScan(args.from, &error);
  if (!saved) {
    std::fprintf(stderr, "quorvel-cli: --from %s: %s; nothing is recovered\n", EscapeForTerminal(args.from).c_str(),
                 EscapeForTerminal(error).c_str());
    return kExitFailed;
  }
  // The volumes in SOURCE now: a boot sector alone gives one's identity
  // (the recovery loads it whole, as every recovery does).
  std::map<char, char> moved;
  std::string found;
  for (char letter : letters) {
    if (!DriveHoldsOurVolume(drives, letter)) {
      // No volume of ours: the picture rescue read it whole, in sectors, and
      // so the list names it (and the recovery reads it) that way.
      std::unique_ptr<VolumeSession> whole;
      if (!LoadWholeSource(whole, drives.Source(letter))) {
        found += std::string("\n  ") + letter + ": cannot be opened";
        continue;
      }
      const VolumeIdentity identity = IdentityOf(*whole->Vcb);
      FreeVolume(whole);
      found += std::string("\n  ") + letter + ": no file system, read whole (" + identity.Describe() + ")";
      for (char savedLetter : SavedLettersOf(*saved, identity)) moved[savedLetter] = letter;
      continue;
    }
    VCB vcb;
    int openError = 0;
    const HANDLE handle = OpenVolume(vcb, drives.Source(letter), &openError);
    if (handle == 0 || handle == INVALID_HANDLE_VALUE) {
      ShowLastError(openError);
      found += std::string("\n  ") + letter + ": cannot be opened";
      continue;
    }
    const VolumeIdentity identity = IdentityOf(vcb);
    CloseHandle(handle);
    found += std::string("\n  ") + letter + ": " + identity.Describe();
    for (char savedLetter : SavedLettersOf(*saved, identity)) moved[savedLetter] = letter;
  }

  if (moved.empty()) {
    std::string text = "quorvel-cli: --from " + args.from + ": the list was made of another volume than " +
                       args.source + ", so nothing is recovered from it.\n  " + args.source + found;
    for (const auto& [savedLetter, savedVolume] : saved->volumes)
      text += std::string("\n  the list's ") + savedLetter + ": " + savedVolume.identity.Describe() +
              (savedVolume.source.empty() ? "" : " (" + savedVolume.source + ")");
    std::fprintf(stderr, "%s\n", EscapeForTerminal(text).c_str());
    return kExitFailed;
  }
  doc.operation.drives = &drives;
  UseSavedScan(doc, std::move(*saved), moved);
  return kExitDone;
}

// Whether the destination is the scanned source itself, or a path under it
// (the nearest part of it that exists, links followed).
bool DestinationIsSource(const std::string& destination, const DriveEntry* drive) {
  if (!drive) return false;
  std::string path = destination.empty() ? "." : destination;
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
      return resolved && IsDriveSource(resolved.get(), *drive);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

}  // namespace

int RunRecover(const CliArgs& args, const DriveTable& drives) {
  const char letter = static_cast<char>(args.driveLetter);
  const DriveEntry* drive = drives.Find(letter);
  const std::string destination = ExpandHomeDirectory(args.to);
  if (DestinationIsSource(destination, drive)) {
    std::fprintf(stderr, "quorvel-cli: --to %s is the scanned source of %c:; choose a directory elsewhere\n",
                 args.to.c_str(), letter);
    return kExitUsage;
  }

  COrvaneDoc doc;
  const std::vector<char> letters = ScanLetters(args, drives);
  if (letters.empty()) return kExitUsage;
  int status = args.from.empty() ? RunCliScan(args, drives, doc) : UseSavedList(args, drives, letters, doc);
  // A scan that could not read some sectors found what the others hold: that
  // is recovered too (and the command still fails at its end).
  const bool scannedAroundUnreadable = args.from.empty() &&
                                       doc.operation.lastScanOutcome == ScanOutcome::Completed &&
                                       doc.operation.unreadableSectors > 0;
  if (status != kExitDone && !scannedAroundUnreadable) return status;

  doc.request.keepFolders = args.keepFolders;
  std::optional<std::vector<int32_t>> items = ChooseEntries(args, doc.foundFileList, letters);
  if (!items) return kExitUsage;
  if (items->empty()) {
    std::fprintf(stderr, "quorvel-cli: nothing to recover: the %s no file that is not rated \"%s\"\n",
                 args.from.empty() ? "scan found" : "list holds", LoadString(IDS_HOPELESS).c_str());
    return kExitFailed;
  }

  // Several files go to DIR without a question; on the scanned volume itself
  // they could overwrite the very data still to be recovered.
  if (items->size() > 1 && !args.allowSameVolume && drive &&
      PathIsOnDrive(NearestExistingDirectory(destination), *drive)) {
    std::fprintf(stderr,
                 "quorvel-cli: %s lies on the scanned volume %c:; recovering there may overwrite deleted files. "
                 "Choose another directory, or pass --allow-same-volume\n",
                 args.to.c_str(), letter);
    return kExitFailed;
  }

  std::string summary;
  CliInterface* cli = dynamic_cast<CliInterface*>(&UI());
  if (cli) {
    const bool allow = args.allowSameVolume;
    cli->answerBox = [&summary, allow](MessageId id, const std::string& text) -> std::optional<int> {
      if (id == IDS_SAME_PARTITION) return allow ? IDYES : IDCANCEL;
      if (id == IDS_RECOVERED_SUMMARY || id == IDS_RECOVERED_AS) summary = text;
      return std::nullopt;
    };
  }

  RecoveryCounts counts;
  RecoverSelectedFiles(doc, *items, &counts);
  if (cli) cli->answerBox = nullptr;

  if (!summary.empty()) std::printf("%s\n", EscapeForTerminal(summary).c_str());
  std::fflush(stdout);
  // The manifest of what was done, beside the files.
  bool manifestWritten = true;
  if (counts.attempted > 0) {
    std::string problem;
    const std::optional<std::string> manifest = WriteRecoveryManifest(doc, counts, &problem);
    if (manifest) {
      std::fprintf(stderr, "quorvel-cli: manifest: %s\n", EscapeForTerminal(*manifest).c_str());
    } else {
      std::fprintf(stderr, "quorvel-cli: the manifest recovery.json could not be written in %s: %s\n",
                   EscapeForTerminal(counts.destination).c_str(), EscapeForTerminal(problem).c_str());
      manifestWritten = false;
    }
  }
  // Every file asked for and not recovered is named, and fails the command.
  for (const NotRecovered& missing : counts.notRecovered) {
    const size_t i = static_cast<size_t>(missing.itemNum);
    std::string path = doc.foundFileList.fileDirArray[i];
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += doc.foundFileList.fileNameArray[i];
    std::string line = "quorvel-cli: entry " + std::to_string(missing.itemNum) + " (" + EscapeForTerminal(path) +
                       "): not recovered: " + NotRecoveredText(missing.reason);
    if (!missing.detail.empty()) line += " (" + missing.detail + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // So is every file recovered with stretches that could not be read.
  for (const DamagedFile& damaged : counts.damaged) {
    const size_t i = static_cast<size_t>(damaged.itemNum);
    std::string path = doc.foundFileList.fileDirArray[i];
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += doc.foundFileList.fileNameArray[i];
    std::fprintf(stderr, "quorvel-cli: entry %d (%s): damaged: %s\n", damaged.itemNum, EscapeForTerminal(path).c_str(),
                 UnreadableRangesText(damaged.unreadable).c_str());
  }
  if (counts.recovered > 0 && counts.recovered == counts.selected && counts.notRecovered.empty() &&
      counts.damaged.empty())
    return scannedAroundUnreadable || !manifestWritten ? kExitFailed : kExitDone;
  if (!counts.damaged.empty())
    std::fprintf(stderr, "quorvel-cli: %zu of the recovered files are damaged: the source has unreadable sectors\n",
                 counts.damaged.size());
  std::fprintf(stderr, "quorvel-cli: %d of %d file%s recovered%s\n", counts.recovered, counts.selected,
               counts.selected == 1 ? "" : "s", counts.stopped ? " (stopped)" : "");
  return kExitFailed;
}
