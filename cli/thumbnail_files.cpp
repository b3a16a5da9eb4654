/*
 * Has the module turn a picture's bytes into a PNG and stores it under the entry's number. A
 * malformed picture or lack of memory throws, while a PNG not made or not written is counted and
 * returns a result with no index set here. The counters and the first failure's text build up over
 * the calls.
 */
#include "cli/thumbnail_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"
#include "thumbnail/thumbnail_module.h"

namespace {

// Writes `bytes` to `path`, replacing a file there but never following a link.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, so EIO stands in for it.
      error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

ThumbnailResult ThumbnailFiles::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) {
  const ByteSpan data = analyzer.ThumbnailData();
  ThumbnailModule::Png png = module_.MakePng(data.data(), data.size());
  if (png.status == kQuorvelThumbnailNoMemory) throw std::bad_alloc();
  if (png.status == kQuorvelThumbnailInvalid) throw MalformedPictureException(picture_error::kInvalidPicture);
  ThumbnailResult result;
  result.width = png.width;
  result.height = png.height;

  // Kept when no PNG was made, since the || below then skips WriteFile, which would replace it.
  std::string error = "the PNG could not be made";
  const std::string path = directory_ + "/" + std::to_string(itemNum) + ".png";
  if (png.status != kQuorvelThumbnailMade || !WriteFile(path, png.bytes, error)) {
    if (failures_++ == 0) firstFailure_ = path + ": " + error;
    return result;  // the placeholder
  }
  // Counts files, not entries: if only entries 5 and 9 are written, they get 1 and 2.
  result.index = ++written_;
  return result;
}
