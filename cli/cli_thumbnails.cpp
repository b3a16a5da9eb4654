#include "cli/cli_thumbnails.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "recover/recovery_file.h"
#include "volume/system_services.h"

#ifdef QUORVEL_THUMBNAILS
#include <wx/init.h>

#include "thumbnail/thumbnail_decoder.h"
#include "thumbnail/thumbnail_files.h"
#endif

namespace {
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
}  // namespace

#ifdef QUORVEL_THUMBNAILS
struct CliThumbnails::State {
  std::optional<wxInitializer> wx;  // wx's base only: no display is needed
  std::optional<ThumbnailFiles> files;
};
#else
struct CliThumbnails::State {};
#endif

CliThumbnails::CliThumbnails() : state_(std::make_unique<State>()) {}
CliThumbnails::~CliThumbnails() = default;

bool CliThumbnails::Open(const std::string& directory, char driveLetter, int* status) {
  // Written names are numbers; only the directory can reach the volume.
  if (WriteWouldChangeDrive(directory + "/0.png", driveLetter)) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails %s lies on the scanned volume %c:; choose a directory elsewhere\n",
                 directory.c_str(), driveLetter);
    *status = kExitUsage;
    return false;
  }
#ifdef QUORVEL_THUMBNAILS
  CreateDirectoryPath(directory);
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails %s: not a directory that can be made\n", directory.c_str());
    *status = kExitFailed;
    return false;
  }
  state_->wx.emplace();
  if (!state_->wx->IsOk() || !InitThumbnailDecoder()) {
    std::fprintf(stderr, "quorvel-cli: --thumbnails: the image decoders could not be started\n");
    *status = kExitFailed;
    return false;
  }
  state_->files.emplace(directory);
  return true;
#else
  std::fprintf(stderr, "quorvel-cli: --thumbnails: this build has no thumbnail decoder (built without wxWidgets)\n");
  *status = kExitFailed;
  return false;
#endif
}

ThumbnailMaker* CliThumbnails::maker() {
#ifdef QUORVEL_THUMBNAILS
  if (state_->files) return &*state_->files;
#endif
  return nullptr;
}

bool CliThumbnails::Report() {
#ifdef QUORVEL_THUMBNAILS
  if (!state_->files) return true;
  const ThumbnailFiles& files = *state_->files;
  std::fprintf(stderr, "quorvel-cli: %d thumbnail%s written\n", files.written(), files.written() == 1 ? "" : "s");
  if (files.failures() == 0) return true;
  std::fprintf(stderr, "quorvel-cli: %d thumbnail%s could not be written; the first: %s\n", files.failures(),
               files.failures() == 1 ? "" : "s", files.firstFailure().c_str());
  return false;
#else
  return true;
#endif
}
