// The files and directories a recovery writes on this machine.
//
// A recovered file is always created new (O_CREAT | O_EXCL): nothing that
// exists is ever overwritten. Its name comes from the scanned volume, which is
// outside input, so it is first made one safe path component: no crafted
// volume can place a file outside the destination directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/filetime.h"
#include "base/sha256.h"

class RecoveryProgress;
class Notices;
class UniqueNames;

// One output file of a recovery. It owns its descriptor and closes it on every
// path, exceptions included.
class RecoveryFile {
 public:
  RecoveryFile() = default;
  ~RecoveryFile();
  RecoveryFile(const RecoveryFile&) = delete;
  RecoveryFile& operator=(const RecoveryFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The host path the file was created under (after any name[n] counter).
  const std::string& Path() const { return path_; }

  // Writes all `length` bytes; false when the write fails, with the reason
  // (errno-style) in `error` when given.
  bool Write(const uint8_t* data, size_t length, int* error = nullptr);
  // The bytes written so far, and the SHA-256 of them (once: the hash is
  // then spent).
  uint64_t BytesWritten() const { return bytesWritten_; }
  std::string WrittenSha256() { return hash_.FinishHex(); }
  // The recovery's progress, told of every block written (null: none).
  void CountWritesIn(RecoveryProgress* progress) { progress_ = progress; }

  // Asks the destination file system to keep the file compressed
  // (FS_IOC_SETFLAGS with FS_COMPR_FL). Most Linux file systems cannot; that is
  // not an error the user needs to see, so a refusal is silent. True when the
  // flag was accepted.
  bool MarkCompressed();

  // Gives the file its recorded last-write time once more (every write moves a
  // file's modification time on Linux) and closes it. False after a failed
  // close, which goes to `notices` (null: shown with ShowLastError).
  bool Close(Notices* notices = nullptr);

  // Closes the file and removes it: what a stopped recovery does with the file
  // it had not finished. Failures are silent (nothing more can be done).
  void Discard();

 private:
  friend bool CreateRecoveryFile(RecoveryFile&, const std::string&, const std::string&, uint32_t,
                                 const FILETIME*, bool, UniqueNames*, Notices*, const std::vector<std::string>*);
  void Reset();

  int fd_ = -1;
  int dirFd_ = -1;     // the folder the file was made in
  std::string path_;
  std::string leaf_;   // its name in that folder
  RecoveryProgress* progress_ = nullptr;
  bool hasTime_ = false;
  timespec lastWrite_{};
  uint64_t bytesWritten_ = 0;
  Sha256 hash_;
};

// Creates the output file `name` in `directory` (a POSIX path, created first
// with CreateDirectoryPath). `attributes` are Windows file attributes: the
// read-only bit gives a file without write permission; the others have no
// meaning here. `lastWriteLocal` (local FILETIME; 0/0 or null for none) becomes
// the file's modification time. With `makeUnique` an existing name leads to
// name[1].ext, name[2].ext, ...; without it, string 156 is shown and the existing
// file stays untouched. `names` (may be null) remembers the counters a
// recovery of many files has used, so that the next file of a taken name
// starts at the first counter not known to be taken. Other failures are shown
// with ShowLastError. The name is made safe with SafePathComponent before use.
// With `notices` every message goes there instead of being shown at once.
// `folders` (may be null): folders to make below `directory`, one component
// each (made safe with SafePathComponent), the file going into the last one.
// Below `directory` every level is made and opened relative to the one
// above it without following links: a link in the way is refused (ENOTDIR,
// naming the path), never followed out of the destination.
bool CreateRecoveryFile(RecoveryFile& file, const std::string& directory, const std::string& name,
                        uint32_t attributes, const FILETIME* lastWriteLocal, bool makeUnique,
                        UniqueNames* names = nullptr, Notices* notices = nullptr,
                        const std::vector<std::string>* folders = nullptr);

// The folder under the destination that lost folders go to.
inline constexpr char kLostFolder[] = "_lost";
// The deepest folder tree kept; deeper levels go into the deepest kept folder.
inline constexpr size_t kMaxKeptFolders = 64;
// The folders an entry's directory on the volume ("D:\Docs\old\") keeps under
// the destination ({"Docs", "old"}), each a safe component: a lost folder
// ("D:\?\...", "D:\?") is _lost, a lost first letter '~' as in names.
std::vector<std::string> KeptFolders(const std::string& volumeDirectory);

// Creates every missing directory along a POSIX path (absolute or relative).
// A directory that exists already is fine; any other failure is shown with
// ShowLastError (or goes to `notices`) and the next level is tried.
void CreateDirectoryPath(const std::string& directory, Notices* notices = nullptr);

// A name read from a volume as one safe path component: '/' and NUL become '_';
// every other control character (C0, DEL, C1) becomes a visible \xHH per byte
// as the saved list writes it (ESC is \x1b, CR LF \x0d\x0a), so that no
// recovered name carries a terminal escape or a line break;
// "", "." and ".." (which name no file) become "~", "~." and "~~"; a name
// longer than the host allows (255 bytes) is shortened at a character boundary,
// keeping its extension, with room left for a name[n] counter.
std::string SafePathComponent(const std::string& name);

// The n-th collision candidate for a file name: photo.jpg -> photo[n].jpg,
// photo[1].jpg -> photo[n].jpg, readme -> readme[n], .profile -> .profile[n].
std::string CounterName(const std::string& name, int n);

// Joins a directory and a file name with exactly one '/' between them
// (an empty directory is the current one).
std::string JoinPath(const std::string& directory, const std::string& name);

// Where recoveries go unless the user says otherwise: ~/Recovered.
std::string DefaultRecoveryDirectory();

// A leading "~" or "~/" of a path typed by the user, expanded to the home directory.
std::string ExpandHomeDirectory(const std::string& path);

// The local FILETIME as a UTC timespec for the host; false for 0/0 or a time
// the conversion refuses.
bool LocalFileTimeToTimespec(const FILETIME& local, timespec& out);
