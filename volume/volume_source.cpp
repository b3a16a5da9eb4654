#include "volume/volume_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "volume/byte_device.h"
#include "volume/checks.h"
#include "volume/disk_service_open.h"
#include "volume/ewf_image.h"
#include "volume/system_services.h"

namespace {

// Descriptors 0, 1 and 2 were closed by whoever started us when open gives
// one of them; a volume handle must never be one (0 means "rejected", and
// the others are stdio). Returns the descriptor to use, or -1 with errno set.
int AboveStandardHandles(int fd) {
  if (fd < 0 || fd >= 3) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// An anonymous memory file holding `bytes`, sealed against every change.
int SealedMemoryFile(ByteSpan bytes) {
  const int fd = ::memfd_create("quorvel-volume", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = n < 0 ? errno : EIO;
      ::close(fd);
      errno = saved;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

VolumeSource MemorySource(ByteSpan bytes, char letter, const std::string& fileSystem) {
  VolumeSource source;
  source.kind = VolumeSource::Kind::Memory;
  source.letter = letter;
  source.bytes = bytes;
  source.fileSystem = fileSystem;
  return source;
}

HeldDescriptor::~HeldDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

HANDLE OpenVolumeSource(const VolumeSource& source, int* error) {
  SetErrorCode(error, 0);
  if (source.offset < 0 || source.length < 0) {
    SetErrorCode(error, EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  int fd = -1;
  std::shared_ptr<ByteDevice> device;
  switch (source.kind) {
    case VolumeSource::Kind::None:
      SetErrorCode(error, ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    case VolumeSource::Kind::ImageFile:
      fd = source.held ? ::fcntl(source.held->fd(), F_DUPFD_CLOEXEC, 3) : ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    case VolumeSource::Kind::BlockDevice:
      fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && (errno == EACCES || errno == EPERM) && source.askDiskService) {
        const DiskServiceOpen opened = OpenThroughDiskService(source.path);
        if (opened.verdict != DiskServiceVerdict::Opened) {
          SetErrorCode(error, ERROR_ACCESS_DENIED);
          return INVALID_HANDLE_VALUE;
        }
        fd = opened.fd;
      }
      break;
    case VolumeSource::Kind::Memory:
      fd = SealedMemoryFile(source.bytes);
      break;
    case VolumeSource::Kind::EwfImage: {
      // The descriptor of the first segment stands for the image; libewf
      // reads it, through the media the drive table holds open when it does.
      device = source.device;
      if (!device) {
        int code = 0;
        device = EwfImage::Open(source.path, nullptr, &code);
        if (!device) {
          SetErrorCode(error, code);
          return INVALID_HANDLE_VALUE;
        }
      }
      fd = source.held ? ::fcntl(source.held->fd(), F_DUPFD_CLOEXEC, 3) : ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
      break;
    }
  }
  fd = AboveStandardHandles(fd);
  if (fd < 0) {
    SetErrorCode(error, errno);
    return INVALID_HANDLE_VALUE;
  }
  HandleTarget target;
  target.device = std::move(device);
  target.start = source.offset;
  target.length = source.length;
  AttachHandleTarget(fd, std::move(target));
  return static_cast<HANDLE>(fd);
}
