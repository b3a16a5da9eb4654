/*
 * Sets up the writing of thumbnails for a scan and reports the outcome on stderr. Open checks the
 * directory, starts the decoder and only then creates the ThumbnailFiles object. Whether that
 * object exists is what the other methods go by: without it maker gives null and Report returns
 * true silently. Report belongs after the scan, since it stops the decoder.
 */
#include "cli/cli_thumbnails.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "cli/thumbnail_files.h"
#include "recover/recovery_file.h"
#include "thumbnail/thumbnail_worker.h"
#include "volume/system_services.h"

namespace {
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* Plural(int n) { return n == 1 ? "" : "s"; }
}  // namespace

// `files` is built from `worker`, so it is declared after it and destroyed before it.
struct CliThumbnails::State {
  ThumbnailWorker worker;
  std::optional<ThumbnailFiles> files;
};

CliThumbnails::CliThumbnails() : state_(std::make_unique<State>()) {}
CliThumbnails::~CliThumbnails() = default;

bool CliThumbnails::Open(const std::string& directory, const DriveEntry* drive, char driveLetter, int* status) {
  // Written names are numbers; only the directory can reach the volume.
  if (drive && WriteWouldChangeDrive(directory + "/0.png", *drive)) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails %s lies on the scanned volume %c:; choose a directory elsewhere\n",
                 directory.c_str(), driveLetter);
    *status = kExitUsage;
    return false;
  }
  // Comes after the volume check, since making the directory would itself write to the volume. The
  // stat below decides whether it worked, so a directory that already exists is fine.
  CreateDirectoryPath(directory);
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails %s: not a directory that can be made\n", directory.c_str());
    *status = kExitFailed;
    return false;
  }
  std::string error;
  if (!state_->worker.Start(error)) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails: the thumbnail decoder cannot be used: %s\n", error.c_str());
    *status = kExitFailed;
    return false;
  }
  state_->files.emplace(state_->worker, directory);
  return true;
}

ThumbnailMaker* CliThumbnails::maker() { return state_->files ? &*state_->files : nullptr; }

bool CliThumbnails::Report() {
  if (!state_->files) return true;
  state_->worker.Stop();
  const ThumbnailFiles& files = *state_->files;
  std::fprintf(stderr, "quorvel-cli: %d thumbnail%s written\n", files.written(), Plural(files.written()));
  if (files.tooLarge() > 0)
    std::fprintf(stderr, "quorvel-cli: %d picture%s too large to decode got no thumbnail\n", files.tooLarge(),
                 Plural(files.tooLarge()));
  if (state_->worker.failures() > 0)
    std::fprintf(stderr, "quorvel-cli: %d picture%s stopped the thumbnail decoder and are listed as Damaged; the first: %s\n",
                 state_->worker.failures(), Plural(state_->worker.failures()), state_->worker.firstFailure().c_str());
  // Only failed writes make the result false; pictures that were too large or stopped the decoder
  // are just reported.
  if (files.failures() == 0) return true;
  std::fprintf(stderr, "quorvel-cli: %d thumbnail%s could not be written; the first: %s\n", files.failures(),
               Plural(files.failures()), files.firstFailure().c_str());
  return false;
}
