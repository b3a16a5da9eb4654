/*
 * Opens an E01 image through libewf and serves its media as byte ranges that fail where the image
 * is known to be damaged. Open globs the segment files, opens them as one set and records the
 * media and sector size before the image is handed out. Read checks its range against the bad
 * stretches already known, reads, then collects the checksum errors libewf has newly counted and
 * checks again. The libewf handle and the list of bad stretches are shared by all reads, so one
 * mutex covers that whole sequence.
 */
#include "volume/ewf_image.h"

#include <libewf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// libewf's text of `error` (its last line: what failed), freeing it.
std::string TakeErrorText(libewf_error_t*& error) {
  if (!error) return "unknown error";
  char text[1024] = {};
  std::string message;
  if (libewf_error_sprint(error, text, sizeof text) > 0) message = text;
  libewf_error_free(&error);
  error = nullptr;
  // Searching back from the last character that is not a line feed skips trailing line feeds:
  // "a\nb\n" finds the one after "a", leaving "b\n", which the loop below trims to "b".
  const size_t lastLine = message.find_last_of('\n', message.find_last_not_of('\n'));
  if (lastLine != std::string::npos) message = message.substr(lastLine + 1);
  while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.pop_back();
  return message.empty() ? "unknown error" : message;
}

// The segment files libewf's glob finds for the first segment `path`.
class SegmentNames {
 public:
  // The names belong to libewf's glob, so they must outlive the open call and the message in Open
  // that quotes the last one.
  ~SegmentNames() {
    if (names_) libewf_glob_free(names_, count_, nullptr);
  }
  bool Glob(const std::string& path, std::string* why) {
    libewf_error_t* error = nullptr;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names_, &count_, &error) != 1) {
      *why = "segment files cannot be found (" + TakeErrorText(error) + ")";
      names_ = nullptr;
      count_ = 0;
      return false;
    }
    return true;
  }
  char** names() const { return names_; }
  int count() const { return count_; }

 private:
  char** names_ = nullptr;
  int count_ = 0;
};

}  // namespace

// Defined here so that the header needs no libewf type.
struct EwfImage::Handle {
  libewf_handle_t* ewf = nullptr;
};

bool IsEwfImage(const std::string& path) {
  libewf_error_t* error = nullptr;
  // A file that cannot be checked counts as no EWF image, the same as one with another signature.
  const int found = libewf_check_file_signature(path.c_str(), &error);
  if (error) libewf_error_free(&error);
  return found == 1;
}

std::unique_ptr<EwfImage> EwfImage::Open(const std::string& path, std::string* why, int* error) {
  // Both out-parameters may be null. Returning from here also destroys a half-built image, whose
  // destructor releases whatever libewf handle it had.
  auto fail = [&](int code, const std::string& text) -> std::unique_ptr<EwfImage> {
    if (why) *why = text;
    if (error) *error = code;
    return nullptr;
  };
  std::string reason;
  SegmentNames segments;
  if (!segments.Glob(path, &reason)) return fail(ENOENT, "the E01 image's " + reason);
  if (segments.count() <= 0) return fail(ENOENT, "the E01 image's segment files cannot be found");

  std::unique_ptr<EwfImage> image(new EwfImage());
  image->handle_ = new Handle();
  libewf_error_t* ewfError = nullptr;
  if (libewf_handle_initialize(&image->handle_->ewf, &ewfError) != 1)
    return fail(ENOMEM, "libewf could not start (" + TakeErrorText(ewfError) + ")");
  // Never the bytes of a damaged chunk, should one go unnoticed.
  if (libewf_handle_set_read_zero_chunk_on_error(image->handle_->ewf, 1, &ewfError) != 1 && ewfError)
    libewf_error_free(&ewfError);
  if (libewf_handle_open(image->handle_->ewf, segments.names(), segments.count(), LIBEWF_OPEN_READ, &ewfError) != 1) {
    const std::string text = TakeErrorText(ewfError);
    return fail(EIO, "the E01 image cannot be opened from its " + std::to_string(segments.count()) + " segment file" +
                         (segments.count() == 1 ? "" : "s") + " (" + text + "): are segment files missing or damaged?");
  }
  image->segments_ = segments.count();
  size64_t mediaSize = 0;
  if (libewf_handle_get_media_size(image->handle_->ewf, &mediaSize, &ewfError) != 1)
    return fail(EIO, "the E01 image's media size cannot be read (" + TakeErrorText(ewfError) + ")");
  // Offsets and sizes are signed 64-bit in ByteDevice's interface, so a larger size could not be
  // represented.
  if (mediaSize == 0 || mediaSize > static_cast<size64_t>(INT64_MAX)) return fail(EIO, "the E01 image holds no media");
  image->mediaSize_ = static_cast<int64_t>(mediaSize);
  uint32_t bytesPerSector = 0;
  // On failure or a zero answer the default of 512 stays, which keeps the divisor in
  // CollectChecksumErrors from being zero.
  if (libewf_handle_get_bytes_per_sector(image->handle_->ewf, &bytesPerSector, &ewfError) == 1 && bytesPerSector > 0)
    image->bytesPerSector_ = bytesPerSector;
  else if (ewfError)
    libewf_error_free(&ewfError);
  // libewf opens the segments the glob found, which stops at the first one
  // missing; it marks the set corrupted when it does not end in a last
  // segment, or a segment's sections do not join.
  if (libewf_handle_segment_files_corrupted(image->handle_->ewf, &ewfError) != 0) {
    if (ewfError) libewf_error_free(&ewfError);
    return fail(EIO, "the E01 image's segment files are incomplete or damaged (" + std::to_string(segments.count()) +
                         " segment file" + (segments.count() == 1 ? "" : "s") + " found, the last " +
                         segments.names()[segments.count() - 1] + ")");
  }
  return image;
}

EwfImage::~EwfImage() {
  if (!handle_) return;
  if (handle_->ewf) {
    libewf_handle_close(handle_->ewf, nullptr);
    libewf_handle_free(&handle_->ewf, nullptr);
  }
  delete handle_;
}

bool EwfImage::TouchesBadStretch(int64_t offset, size_t length) const {
  // Overlap of two half-open ranges, written as a subtraction so that offset + length is never
  // formed. With a bad stretch at 32768, a read of 32768 bytes from 0 passes, and one of 32769
  // bytes is refused.
  for (const auto& [start, count] : badStretches_)
    if (offset < start + count && start - offset < static_cast<int64_t>(length)) return true;
  return false;
}

// Runs with mutex_ held by Read, since it changes badStretches_ and the counter.
bool EwfImage::CollectChecksumErrors() {
  libewf_error_t* error = nullptr;
  uint32_t count = 0;
  if (libewf_handle_get_number_of_checksum_errors(handle_->ewf, &count, &error) != 1) {
    if (error) libewf_error_free(&error);
    return false;
  }
  // The counter moves on only after an error has been handled, so if fetching one fails, the next
  // call starts again at that same error.
  for (; checksumErrors_ < count; ++checksumErrors_) {
    uint64_t firstSector = 0, sectors = 0;
    if (libewf_handle_get_checksum_error(handle_->ewf, checksumErrors_, &firstSector, &sectors, &error) != 1) {
      if (error) libewf_error_free(&error);
      return false;
    }
    // One sector more than the whole ones, to cover a partial last sector: 1000 bytes in 512-byte
    // sectors give a limit of 2. Errors starting beyond it are skipped, and longer ones are cut to
    // it before being turned into bytes.
    const uint64_t limit = static_cast<uint64_t>(mediaSize_) / bytesPerSector_ + 1;
    if (firstSector >= limit) continue;
    sectors = std::min(sectors, limit - firstSector);
    badStretches_.emplace_back(static_cast<int64_t>(firstSector * bytesPerSector_),
                               static_cast<int64_t>(sectors * bytesPerSector_));
  }
  return true;
}

long EwfImage::Read(void* buffer, size_t length, int64_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  if (offset >= mediaSize_ || length == 0) return 0;
  // Shortened to the end of the media, so a read across the end returns fewer bytes than asked
  // for.
  if (length > static_cast<uint64_t>(mediaSize_ - offset)) length = static_cast<size_t>(mediaSize_ - offset);
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before reading, because a repeated read of a damaged chunk would raise no new checksum
  // error to notice.
  if (TouchesBadStretch(offset, length)) {
    errno = EIO;
    return -1;
  }
  libewf_error_t* error = nullptr;
  const ssize_t read = libewf_handle_read_random(handle_->ewf, buffer, length, offset, &error);
  if (read < 0) {
    if (error) libewf_error_free(&error);
    errno = EIO;
    return -1;
  }
  // libewf hands over (zeroed) the bytes of a chunk that failed its checksum
  // and counts it: such bytes are refused, as a disk refuses a sector it
  // cannot read.
  if (!CollectChecksumErrors() || TouchesBadStretch(offset, static_cast<size_t>(read))) {
    errno = EIO;
    return -1;
  }
  return static_cast<long>(read);
}
