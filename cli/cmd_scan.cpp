// quorvel-cli scan [options] SOURCE: one scan of the drive, then the found-file
// list on stdout (or --output FILE) in the saved-list format or as JSON lines.
// Entries are numbered from 0 in output order; `recover --entry N` takes those numbers.
// --output never names the source or a file on the scanned volume.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_scan.h"
#include "cli/cli_thumbnails.h"
#include "cli/cli_ui.h"
#include "cli/commands.h"
#include "listview/json_lines.h"
#include "listview/body_file.h"
#include "listview/chunked_writer.h"
#include "listview/saved_list.h"
#include "resources/strings.h"
#include "scan/command_line.h"
#include "scan/list_observer.h"
#include "scan/name_filter.h"
#include "scan/orvane_doc.h"
#include "scan/scan_driver.h"
#include "scan/scan_methods.h"
#include "ui/user_interface.h"
#include "volume/drive_table.h"
#include "volume/system_services.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The command line shows the list only when the scan is over; nothing to redraw.
class SilentList : public ListObserver {
 public:
  void SetItemCount(int32_t, unsigned) override {}
  void UpdateItem(int32_t) override {}
};

const char* MethodName(CliMethod method) {
  switch (method) {
    case CliMethod::Cluster: return "cluster";
    case CliMethod::Pictures: return "pictures";
    default: return "deleted";
  }
}

// "E:\" or "E:, F:, G:" for the drives scanned.
std::string ScannedDrivesText(const COrvaneDoc& doc) {
  if (doc.request.driveLetters.size() <= 1) return doc.request.driveRoot;
  std::string text;
  for (char l : doc.request.driveLetters) text += (text.empty() ? "" : ", ") + std::string(1, l) + ":";
  return text;
}

}  // namespace

// The drives the scan reads: every partition of a SOURCE path that holds a
// partition table, in order, and for the picture rescue (or a saved list)
// the space outside them (only partition N with --partition N), else the
// one drive. Empty
// after the message when --partition names none.
std::vector<char> ScanLetters(const CliArgs& args, const DriveTable& drives) {
  const char letter = static_cast<char>(args.driveLetter);
  std::vector<char> letters = args.sourceIsPath ? drives.LettersOfSource(args.source) : std::vector<char>();
  // (A saved list's entries may lie there whatever --method says.)
  if (args.from.empty() && static_cast<ScanMethod>(args.method) != ScanMethod::PictureRescue)
    std::erase_if(letters, [&](char l) { return !drives.Find(l)->unpartitioned.empty(); });
  if (args.partition == 0) return letters.empty() ? std::vector<char>{letter} : letters;
  std::string numbers;
  for (char l : letters) {
    const DriveEntry* drive = drives.Find(l);
    if (!drive || drive->partition == 0) continue;
    if (drive->partition == args.partition) return {l};
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(drive->partition);
  }
  const std::string name = args.source.empty() ? std::string(1, letter) + ":" : args.source;
  if (numbers.empty())
    std::fprintf(stderr, "quorvel-cli: --partition %d: %s holds no partition table\n", args.partition, name.c_str());
  else
    std::fprintf(stderr, "quorvel-cli: --partition %d: %s has no partition %d (its partitions: %s)\n", args.partition,
                 name.c_str(), args.partition, numbers.c_str());
  return {};
}

int RunCliScan(const CliArgs& args, const DriveTable& drives, COrvaneDoc& doc) {
  if (!ScanMethodAvailable(static_cast<ScanMethod>(args.method))) {
    std::fprintf(stderr, "quorvel-cli: the %s scan method is not available in this build; use --method deleted\n",
                 MethodName(args.method));
    return kExitFailed;
  }
  if (!ValidateFilePattern(args.pattern)) return kExitUsage;

  const std::vector<char> letters = ScanLetters(args, drives);
  if (letters.empty()) return kExitUsage;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letters.front()) + ":\\";
  if (letters.size() > 1) doc.request.driveLetters = letters;
  doc.request.sourceName = args.source;
  doc.request.filePattern = args.pattern;
  doc.request.scanMethod = static_cast<ScanMethod>(args.method);
  doc.request.skipTempFiles = args.skipTemp;
  doc.request.nameByDate = args.nameByDate;
  if (!doc.request.namePattern.Compile(doc.request.filePattern))
    OwnerlessMessageBox(MSG_REGCOMP_FAILED, "Regcomp failed", "Fatal error", MB_OK | MB_SETFOREGROUND);

  SilentList list;
  // The progress bar tells how far the scan is and what it found.
  auto* cli = dynamic_cast<CliInterface*>(&UI());
  if (cli) cli->scanDocument = &doc;
  try {
    ScanDrives(doc, &list);
  } catch (...) {
    if (cli) cli->scanDocument = nullptr;
    throw;
  }
  if (cli) cli->scanDocument = nullptr;
  if (doc.operation.hiddenTemporaryFiles > 0)
    std::fprintf(stderr, "quorvel-cli: %llu file%s in temporary locations left out (--skip-temp)\n",
                 static_cast<unsigned long long>(doc.operation.hiddenTemporaryFiles), doc.operation.hiddenTemporaryFiles == 1 ? "" : "s");
  if (doc.operation.unreadableSectors > 0)
    std::fprintf(stderr,
                 "quorvel-cli: %lld sector%s of the source could not be read; the list lacks what %s held\n",
                 static_cast<long long>(doc.operation.unreadableSectors), doc.operation.unreadableSectors == 1 ? "" : "s",
                 doc.operation.unreadableSectors == 1 ? "it" : "they");
  switch (doc.operation.lastScanOutcome) {
    case ScanOutcome::Completed: return doc.operation.unreadableSectors > 0 ? kExitFailed : kExitDone;
    case ScanOutcome::Cancelled:
      std::fprintf(stderr, "quorvel-cli: scan cancelled; the list holds what was found before\n");
      return kExitFailed;
    case ScanOutcome::Failed: break;
  }
  return kExitFailed;
}

int RunScan(const CliArgs& args, const DriveTable& drives) {
  // The list never goes onto the volume it describes: not over the source
  // (an image or device, however named) and not onto a file on the volume.
  const char letter = static_cast<char>(args.driveLetter);
  const DriveEntry* drive = drives.Find(letter);
  const std::vector<char> letters = ScanLetters(args, drives);
  if (letters.empty()) return kExitUsage;
  bool onScanned = false;
  for (char l : letters) {
    const DriveEntry* scanned = drives.Find(l);
    if (scanned && !args.output.empty() && WriteWouldChangeDrive(args.output, *scanned)) onScanned = true;
  }
  if (onScanned) {
    std::fprintf(stderr,
                 "quorvel-cli: --output %s would write to the scanned volume %c: (its source, or a file on it); "
                 "choose a file elsewhere\n",
                 args.output.c_str(), letter);
    return kExitUsage;
  }
  CliThumbnails thumbnails;
  if (!args.thumbnails.empty()) {
    int failed = kExitFailed;
    if (!thumbnails.Open(args.thumbnails, drive, letter, &failed)) return failed;
  }
  // Open the output first: a scan whose result cannot be written is not started.
  std::FILE* out = stdout;
  if (!args.output.empty()) {
    out = std::fopen(args.output.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "quorvel-cli: %s: %s: %s\n", LoadString(IDS_CANNOT_OPEN_FILE).c_str(),
                   args.output.c_str(), std::strerror(errno));
      return kExitFailed;
    }
  }

  COrvaneDoc doc;
  doc.operation.thumbnails = thumbnails.maker();
  int status = RunCliScan(args, drives, doc);
  if (!thumbnails.Report() && status == kExitDone) status = kExitFailed;
  if (status == kExitUsage) {
    if (out != stdout) std::fclose(out);
    return status;
  }

  // The lines go out in large chunks, not one write per entry.
  ChunkedWriter writer([out](const char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; });
  bool written = true;
  JsonLines json(&doc);
  for (size_t i = 0; i < doc.foundFileList.size() && written; ++i) {
    if (args.format == CliFormat::Json) {
      written = writer.Add(json.Line(doc.foundFileList, i));
    } else if (args.format == CliFormat::BodyFile) {
      written = writer.Add(BodyFileLine(doc.foundFileList, i));
    } else {
      written = writer.Add(SavedListLine(doc.foundFileList, i));
    }
  }
  written = writer.Flush() && written;
  written = (std::fflush(out) == 0) && written;
  if (out != stdout) written = (std::fclose(out) == 0) && written;
  if (!written) {
    std::fprintf(stderr, "quorvel-cli: writing the list failed: %s\n", std::strerror(errno));
    return kExitFailed;
  }
  // A scan that failed without finding anything has said why; "0 files
  // found" would read as a volume with nothing deleted.
  if (status != kExitDone && doc.foundFileList.size() == 0) return status;
  std::string where = ScannedDrivesText(doc);
  if (args.sourceIsPath) where += " (" + args.source + ")";
  std::fprintf(stderr, "quorvel-cli: %zu file%s found on %s; entries are numbered from 0 in output order\n",
               doc.foundFileList.size(), doc.foundFileList.size() == 1 ? "" : "s", where.c_str());
  return status;
}
