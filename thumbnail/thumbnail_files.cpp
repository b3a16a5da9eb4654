/*
 * Decodes an analyzer's picture, encodes the scaled image as PNG in memory and writes it to the
 * output directory under the item's number. An undecodable picture leaves by exception before a
 * counter changes, while a PNG or write failure is counted and returns a result with no index set.
 */
#include "thumbnail/thumbnail_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/mstream.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/picture_analyzer.h"
#include "thumbnail/thumbnail_decoder.h"

namespace {

// Writes `bytes` to `path`, replacing a file there but never following a link.
bool WriteFile(const std::string& path, const std::vector<char>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done; a signal before a byte was
  // written just repeats the call.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only by close, so success waits for it.
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

ThumbnailResult ThumbnailFiles::MakeThumbnail(const PictureAnalyzer& analyzer, int32_t itemNum) {
  const DecodedThumbnail decoded = DecodeThumbnail(analyzer.ThumbnailData());
  ThumbnailResult result;
  result.width = decoded.width;
  result.height = decoded.height;

  wxMemoryOutputStream png;
  // Stands when SaveFile fails; WriteFile replaces it with the system's reason.
  std::string error = "the PNG could not be made";
  const std::string path = directory_ + "/" + std::to_string(itemNum) + ".png";
  bool ok = decoded.image.SaveFile(png, wxBITMAP_TYPE_PNG);
  if (ok) {
    std::vector<char> bytes(png.GetLength());
    png.CopyTo(bytes.data(), bytes.size());
    ok = WriteFile(path, bytes, error);
  }
  if (!ok) {
    if (failures_++ == 0) firstFailure_ = path + ": " + error;
    return result;  // the placeholder
  }
  result.index = ++written_;
  return result;
}
