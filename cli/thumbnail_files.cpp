/*
 * Asks the worker for a PNG of an entry's picture and stores it under the entry number. The worker
 * pulls the picture's bytes through a callback into the analyzer. Its outcome then decides between
 * an exception, a placeholder result and a written file. The counters and the first failure's text
 * build up over the calls on one object.
 */
#include "cli/thumbnail_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"

namespace {

// Writes `bytes` to a new file `path`: an existing file, hard link or
// symbolic link of that name is never opened.
bool WriteNewFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? "exists already; it was left as it is" : std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes counts as an I/O error, as retrying it could loop forever.
    if (n <= 0) {
      // The reason is taken before close and unlink, which may change errno.
      error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(path.c_str());  // ours, and unfinished
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

ThumbnailResult ThumbnailFiles::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) {
  const WorkerThumbnail made =
      worker_.Make(analyzer.ThumbnailKind(), ThumbnailOutput::Png, analyzer.ThumbnailLength(),
                   [&analyzer](uint64_t offset, MutableByteSpan out) { return analyzer.ReadThumbnail(offset, out); },
                   analyzer.ThumbnailOrientation());
  if (made.outcome == ThumbnailOutcome::Invalid || made.outcome == ThumbnailOutcome::Failed)
    throw MalformedPictureException(picture_error::kInvalidPicture);
  ThumbnailResult result;
  result.width = made.width;
  result.height = made.height;
  // This case raises no counter.
  if (made.outcome == ThumbnailOutcome::NotDecoded) return result;  // the placeholder
  if (made.outcome == ThumbnailOutcome::TooLarge) {
    ++tooLarge_;
    return result;  // the placeholder
  }
  const std::string path = directory_ + "/" + std::to_string(itemNum) + ".png";
  std::string error = made.outcome == ThumbnailOutcome::Unavailable ? worker_.startError() : std::string();
  // The file is opened only for a finished picture; otherwise `error` keeps the worker's start
  // error, if any.
  if (made.outcome != ThumbnailOutcome::Made || !WriteNewFile(path, made.bytes, error)) {
    if (failures_++ == 0) firstFailure_ = path + ": " + error;
    return result;  // the placeholder
  }
  // Counts files written, not entries: if entry 57 is the first written, its file is 57.png and
  // its index 1.
  result.index = ++written_;
  return result;
}
