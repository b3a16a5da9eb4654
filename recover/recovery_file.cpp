#include "recover/recovery_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "recover/recovery_notices.h"
#include "recover/recovery_progress.h"
#include "recover/unique_names.h"
#include "resources/strings.h"
#include "ui/user_interface.h"
#include "volume/checks.h"

namespace {

constexpr uint32_t kReadOnlyAttribute = 0x01;

// The longest file name the host file systems take, and what a safe name keeps
// so that a "[n]" counter still fits after it.
constexpr size_t kNameMax = 255;
constexpr size_t kSafeNameMax = kNameMax - 15;
// An extension longer than this is not worth keeping when a name is shortened.
constexpr size_t kKeptExtensionMax = 32;

// The counter never runs forever: after this many taken names the collision is
// reported like any other.
constexpr int kMaxCounter = 1000000;

// A byte as \xHH, two lower-case hex digits.
void AppendByteEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Cuts `s` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// The system's text of `error`: to `notices`, or shown at once without them.
void SystemError(Notices* notices, int error) {
  if (notices)
    notices->AddSystemError(error);
  else
    ShowLastError(error);
}

// The same about the file or folder at `path`: a box shown at once names it
// (the summary of several files names the file itself).
void SystemError(Notices* notices, int error, const std::string& path) {
  if (notices && !notices->showing()) {
    notices->AddSystemError(error);
    return;
  }
  const std::string text = path + ": " + LastErrorText(error);
  if (notices)
    notices->Add(MSG_LAST_ERROR, text);
  else
    AppMessageBox(MSG_LAST_ERROR, text, MB_OK | MB_SETFOREGROUND);
}

}  // namespace

// ---------------------------------------------------------------- RecoveryFile

RecoveryFile::~RecoveryFile() {
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
}

void RecoveryFile::Reset() {
  if (fd_ >= 0) ::close(fd_);
  if (dirFd_ >= 0) ::close(dirFd_);
  fd_ = -1;
  dirFd_ = -1;
  path_.clear();
  leaf_.clear();
  hasTime_ = false;
  lastWrite_ = {};
  bytesWritten_ = 0;
  hash_ = Sha256();
}

bool RecoveryFile::Write(const uint8_t* data, size_t length, int* error) {
  SetErrorCode(error, 0);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd_, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorCode(error, errno);
      return false;
    }
    if (n == 0) {
      SetErrorCode(error, ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  hash_.Add(data, length);
  bytesWritten_ += length;
  if (progress_) progress_->NoteBytesWritten(length);
  return true;
}

bool RecoveryFile::MarkCompressed() {
  int flags = 0;
  if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags |= FS_COMPR_FL;
  return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
}

bool RecoveryFile::Close(Notices* notices) {
  if (fd_ < 0) return true;
  if (hasTime_) {
    timespec times[2] = {{0, UTIME_OMIT}, lastWrite_};
    ::futimens(fd_, times);  // the first setting, right after creation, reported any failure
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    SystemError(notices, errno);
    return false;
  }
  return true;
}

void RecoveryFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // Through the folder it was made in, whatever became of the path since.
  if (!leaf_.empty() && dirFd_ >= 0)
    ::unlinkat(dirFd_, leaf_.c_str(), 0);
  else if (!path_.empty())
    ::unlink(path_.c_str());
}

// ---------------------------------------------------------------- names and paths

std::string SafePathComponent(const std::string& name) {
  std::string safe;
  safe.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (c == '/' || c == '\0') {
      safe += '_';
    } else if (c < 0x20 || c == 0x7F) {
      AppendByteEscape(safe, c);
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1, U+0080-U+009F
      AppendByteEscape(safe, c);
      AppendByteEscape(safe, next);
      ++i;
    } else {
      safe += static_cast<char>(c);
    }
  }
  if (safe.empty()) return "~";
  if (safe == ".") return "~.";
  if (safe == "..") return "~~";
  if (safe.size() <= kSafeNameMax) return safe;

  size_t dot = safe.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kKeptExtensionMax) extension = safe.substr(dot);
  return CutUtf8(safe.substr(0, safe.size() - extension.size()), kSafeNameMax - extension.size()) + extension;
}

std::string CounterName(const std::string& name, int n) {
  // The extension runs from the last '.', unless that '.' starts the name.
  size_t dot = name.rfind('.');
  std::string base = name;
  std::string extension;
  if (dot != std::string::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot);
  }
  // A base that already carries a counter, "photo[1]", continues it.
  if (!base.empty() && base.back() == ']') {
    size_t open = base.find('[');
    if (open != std::string::npos && open != 0) base.resize(open);
  }
  return base + "[" + std::to_string(n) + "]" + extension;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string ExpandHomeDirectory(const std::string& path) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
  const char* home = std::getenv("HOME");
  std::string homeDir = home && *home ? home : "";
  if (homeDir.empty()) {
    passwd* pw = ::getpwuid(::getuid());
    if (pw && pw->pw_dir) homeDir = pw->pw_dir;
  }
  if (homeDir.empty()) return path;
  return homeDir + path.substr(1);
}

std::string DefaultRecoveryDirectory() { return ExpandHomeDirectory("~/Recovered"); }

void CreateDirectoryPath(const std::string& directory, Notices* notices) {
  // Every prefix that ends before a '/' (and the whole path) is one level.
  std::string current;
  for (size_t i = 0; i <= directory.size(); ++i) {
    if (i < directory.size() && directory[i] != '/') continue;
    current = directory.substr(0, i);
    if (current.empty() || current.back() == '/') continue;  // the root, or a doubled '/'
    if (::mkdir(current.c_str(), 0777) == 0 || errno == EEXIST) continue;
    SystemError(notices, errno, current);
  }
}

bool LocalFileTimeToTimespec(const FILETIME& local, timespec& out) {
  if (local.dwHighDateTime == 0 && local.dwLowDateTime == 0) return false;
  FILETIME utc;
  if (!LocalFileTimeToFileTime(local, utc)) return false;
  uint64_t ticks = FileTimeToU64(utc);
  if (ticks > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t sinceEpoch = static_cast<int64_t>(ticks) - static_cast<int64_t>(kFileTimeUnixEpoch);
  int64_t seconds = sinceEpoch / 10000000;
  int64_t rest = sinceEpoch % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds -= 1;
  }
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = static_cast<long>(rest * 100);
  return true;
}

// ---------------------------------------------------------------- creating the file

std::vector<std::string> KeptFolders(const std::string& volumeDirectory) {
  std::vector<std::string> folders;
  // After the root ("D:\"), one folder per component; empty ones (a doubled
  // '\') name nothing.
  size_t at = volumeDirectory.size() >= 3 && volumeDirectory[1] == ':' ? 3 : 0;
  while (at < volumeDirectory.size() && folders.size() < kMaxKeptFolders) {
    size_t end = volumeDirectory.find('\\', at);
    if (end == std::string::npos) end = volumeDirectory.size();
    std::string component = volumeDirectory.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    if (component == "?") {
      component = kLostFolder;  // a folder whose name and place were lost
    } else if (component[0] == '?') {
      component[0] = '~';  // a lost first letter, as in file names
    }
    folders.push_back(SafePathComponent(component));
  }
  return folders;
}

bool CreateRecoveryFile(RecoveryFile& file, const std::string& directory, const std::string& name,
                        uint32_t attributes, const FILETIME* lastWriteLocal, bool makeUnique,
                        UniqueNames* names, Notices* notices, const std::vector<std::string>* folders) {
  file.Reset();
  const std::string safeName = SafePathComponent(name);
  CreateDirectoryPath(directory, notices);

  // Everything below the destination is made through descriptors, one level
  // at a time, never following a link: a name read from the volume (or a
  // link someone placed in the destination) cannot lead outside it.
  std::string base = directory;
  int dirFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    SystemError(notices, errno, JoinPath(directory, safeName));  // the file that could not be made
    return false;
  }
  if (folders) {
    for (const std::string& folder : *folders) {
      const std::string safe = SafePathComponent(folder);
      base = JoinPath(base, safe);
      if (::mkdirat(dirFd, safe.c_str(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        ::close(dirFd);
        SystemError(notices, error, base);
        return false;
      }
      const int next = ::openat(dirFd, safe.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int error = errno;
      ::close(dirFd);
      if (next < 0) {
        SystemError(notices, error == ELOOP ? ENOTDIR : error, base);
        return false;
      }
      dirFd = next;
    }
  }
  file.dirFd_ = dirFd;

  // A read-only file is created without write permission; the descriptor we
  // get back may write all the same.
  const mode_t mode = (attributes & kReadOnlyAttribute) ? 0444 : 0666;
  const std::string plainPath = JoinPath(base, safeName);
  int n = makeUnique && names ? names->FirstCounter(plainPath) : 0;
  int fd = -1;
  int error = 0;
  for (;; ++n) {
    const std::string leaf = n == 0 ? safeName : CounterName(safeName, n);
    const std::string path = JoinPath(base, leaf);
    fd = ::openat(dirFd, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      file.path_ = path;
      file.leaf_ = leaf;
      if (makeUnique && names) names->Taken(plainPath, n);
      break;
    }
    if (!makeUnique || error != EEXIST || n >= kMaxCounter) break;
  }

  if (fd < 0) {
    if (error == EEXIST && notices)
      notices->Add(IDS_NEWER_FILE_EXISTS, LoadString(IDS_NEWER_FILE_EXISTS));  // shown in its show mode
    else if (error == EEXIST)
      AppMessageBox(IDS_NEWER_FILE_EXISTS, MB_SETFOREGROUND);
    else
      SystemError(notices, error, plainPath);
    return false;
  }
  file.fd_ = fd;

  // The last-write time is set at once, so that even a file whose copy fails
  // carries it; Close sets it again after the data.
  timespec when{};
  if (lastWriteLocal && LocalFileTimeToTimespec(*lastWriteLocal, when)) {
    file.hasTime_ = true;
    file.lastWrite_ = when;
    timespec times[2] = {{0, UTIME_OMIT}, when};
    if (::futimens(fd, times) != 0) {
      SystemError(notices, errno);
      file.hasTime_ = false;
    }
  }
  return true;
}
