/*
 * Runs the worker process and trades pictures for thumbnails with it over a socket pair. Make
 * turns away what needs no worker, starts one if none is running, then sends the header and the
 * picture in pieces and reads the answer, all against one deadline. pid_ and socket_ are set and
 * cleared together and describe the one live worker. Any break in the exchange goes through Fail,
 * which ends that worker, because a half-finished exchange would leave the next request out of
 * step.
 */
#include "thumbnail/thumbnail_worker.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kWorkerFile[] = "quorvel-thumbnailer";
// The picture goes to the worker in pieces of this size.
constexpr size_t kPieceBytes = 256u << 10;
// How long a worker whose input was closed may take to end by itself.
constexpr int kStopMilliseconds = 1000;

// Monotonic, so setting the system clock neither shortens nor stretches a deadline.
int64_t NowMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool Await(int fd, short events, int64_t deadline) {
  for (;;) {
    // Worked out anew each round, so a wait interrupted by signals still ends at the same
    // deadline.
    const int64_t left = deadline - NowMilliseconds();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    return true;  // ready, or hung up: the call that follows says which
  }
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  // readlink does not terminate the string, so its return value gives the length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  const std::string program(path, static_cast<size_t>(n));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// What a wait status says about how the worker ended.
std::string Ending(int status) {
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGXCPU: return "ran past its CPU-time limit";
      case SIGSYS: return "made a system call its filter forbids";
      case SIGSEGV: return "crashed (SIGSEGV)";
      case SIGBUS: return "crashed (SIGBUS)";
      case SIGABRT: return "aborted";
      case SIGKILL: return "was killed";
      default: return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    }
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

}  // namespace

std::string ThumbnailWorkerProgram(const ThumbnailWorkerOptions& options) {
  if (!options.program.empty()) return options.program;
  const std::string directory = ProgramDirectory();
  if (directory.empty()) return std::string();
  // Tried in order: a worker beside the program wins over the one under lib.
  for (const std::string& place :
       {directory + "/" + kWorkerFile, directory + "/../lib/quorvel/" + kWorkerFile})
    if (::access(place.c_str(), X_OK) == 0) return place;
  return std::string();
}

ThumbnailWorker::ThumbnailWorker(ThumbnailWorkerOptions options) : options_(std::move(options)) {}

ThumbnailWorker::~ThumbnailWorker() { Stop(); }

// Starts the process and waits for its Ready message. On failure nothing is left behind: no
// descriptor, no process, and pid_ and socket_ are back at -1.
bool ThumbnailWorker::Launch(std::string& error) {
  const std::string program = ThumbnailWorkerProgram(options_);
  if (program.empty()) {
    error = std::string("no ") + kWorkerFile + " beside the program (built without wxWidgets?)";
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("no socket for the worker: ") + std::strerror(errno);
    return false;
  }
  // The worker's end becomes its standard input and output; keep it clear of
  // descriptors 0 to 2, which the duplication writes over.
  int child = pair[1];
  if (child < 3) {
    // Gives the lowest free descriptor from 3 up. If that fails, child is -1 and the spawn below
    // is skipped.
    child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 3);
    ::close(pair[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The duplicates on 0 and 1 lose close-on-exec and survive into the worker, while both original
  // ends close there. Were the program's end to stay open in the worker, closing it here would not
  // end the worker's input.
  posix_spawn_file_actions_adddup2(&actions, child, 0);
  posix_spawn_file_actions_adddup2(&actions, child, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Every signal as the system has it, none blocked, whatever the program set.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string memory = std::to_string(options_.memoryMiB);
  const std::string cpu = std::to_string(options_.cpuSeconds);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--memory-mib"),
                        const_cast<char*>(memory.c_str()), const_cast<char*>("--cpu-seconds"),
                        const_cast<char*>(cpu.c_str()), nullptr};
  char* const environment[] = {nullptr};  // nothing of the program's environment steers the worker
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno; EMFILE takes that place when
  // the descriptor could not be moved.
  const int spawned = child < 0 ? EMFILE : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the program's copy of the worker's end closed, a worker that dies shows up as end of
  // input in Receive instead of a wait until the deadline.
  if (child >= 0) ::close(child);
  if (spawned != 0) {
    ::close(pair[0]);
    error = program + ": " + std::strerror(spawned);
    return false;
  }
  // Set before the wait for Ready, because Receive reads from socket_ and Kill cleans up through
  // both fields.
  pid_ = pid;
  socket_ = pair[0];

  // The worker says it is ready once its limits and filter are in force.
  uint8_t head[kReplyHeaderBytes];
  const int64_t deadline = NowMilliseconds() + int64_t{options_.wallSeconds} * 1000;
  std::optional<ThumbnailReplyHeader> ready;
  // A Ready reply carries no payload, so the output form passed here makes no difference.
  if (Receive(head, sizeof head, deadline)) ready = ParseReplyHeader(ByteSpan(head, sizeof head), ThumbnailOutput::Pixels);
  if (!ready || ready->status != ThumbnailStatus::Ready) {
    error = "the thumbnail worker did not start: it " + Kill("gave no sign of being ready");
    return false;
  }
  return true;
}

// A failed launch is remembered in broken_ and not tried again by this object: later calls return
// the first reason at once, so a long run of pictures does not wait for the same failure each
// time.
bool ThumbnailWorker::Start(std::string& error) {
  if (pid_ > 0) return true;
  if (broken_) {
    error = startError_;
    return false;
  }
  if (Launch(error)) return true;
  broken_ = true;
  startError_ = error;
  return false;
}

// Ends and reaps the worker, closes the socket and returns the best account of what happened: the
// worker's own ending if it had one, otherwise `why`.
std::string ThumbnailWorker::Kill(const std::string& why) {
  int status = 0;
  bool endedByItself = false;
  if (pid_ > 0) {
    // Asked before the signal is sent, so that a crash is told apart from a kill made here.
    endedByItself = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!endedByItself) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  const bool hadWorker = pid_ > 0;
  pid_ = -1;
  // Killed here: it had not ended by itself, and `why` says what it did.
  if (!hadWorker || (!endedByItself && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) return why;
  return Ending(status);
}

// Gives the worker up to kStopMilliseconds to leave, looking every 2 ms, and then kills it. Either
// way it is reaped, so no zombie remains. Does nothing when no worker runs, so the destructor may
// follow an earlier call.
void ThumbnailWorker::Stop() {
  if (pid_ <= 0) return;
  ::close(socket_);  // the worker's input ends: it leaves by itself
  socket_ = -1;
  const int64_t deadline = NowMilliseconds() + kStopMilliseconds;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (NowMilliseconds() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(2000);
  }
  pid_ = -1;
}

// Every failure is counted but only the first is described. With the worker gone, the next Make
// starts a fresh one.
WorkerThumbnail ThumbnailWorker::Fail(const std::string& why) {
  const std::string what = Kill(why);
  if (failures_++ == 0) firstFailure_ = "the thumbnail worker " + what;
  WorkerThumbnail failed;
  failed.outcome = ThumbnailOutcome::Failed;
  return failed;
}

bool ThumbnailWorker::Send(const uint8_t* bytes, size_t length, int64_t deadline) {
  size_t done = 0;
  while (done < length) {
    if (!Await(socket_, POLLOUT, deadline)) return false;
    // MSG_DONTWAIT keeps a large piece from blocking past the deadline once the socket buffer is
    // full; what was not taken goes in the next round. MSG_NOSIGNAL turns a dead worker into an
    // error here, where SIGPIPE would end the program.
    const ssize_t n = ::send(socket_, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ThumbnailWorker::Receive(uint8_t* bytes, size_t length, int64_t deadline) {
  size_t done = 0;
  while (done < length) {
    if (!Await(socket_, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(socket_, bytes + done, length - done, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the worker closed its end, so the rest will not come.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Serves the picture from memory through the reader form. The lambda holds only the span, so the
// bytes must stay valid until the call returns.
WorkerThumbnail ThumbnailWorker::Make(ContentKind kind, ThumbnailOutput output, ByteSpan bytes,
                                      uint16_t orientation) {
  return Make(
      kind, output, bytes.size(),
      [bytes](uint64_t offset, MutableByteSpan out) {
        if (!Fits(bytes, offset, out.size())) return false;
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
      },
      orientation);
}

// The checks that need no worker come first, so an empty, undecodable or oversized picture does
// not start one. The outcome begins as Unavailable and stays so if the start fails.
WorkerThumbnail ThumbnailWorker::Make(ContentKind kind, ThumbnailOutput output, uint64_t length,
                                      const PictureReader& read, uint16_t orientation) {
  WorkerThumbnail thumbnail;
  if (length == 0) {
    thumbnail.outcome = ThumbnailOutcome::Invalid;
    return thumbnail;
  }
  if (!IsDecodableKind(kind)) {
    thumbnail.outcome = IsPlaceholderKind(kind) ? ThumbnailOutcome::NotDecoded : ThumbnailOutcome::Invalid;
    return thumbnail;
  }
  if (length > kMaxThumbnailInputBytes) {
    thumbnail.outcome = ThumbnailOutcome::TooLarge;
    return thumbnail;
  }
  // A worker that ended while it had nothing to do is replaced before it
  // is given a picture.
  int status = 0;
  // Cleared here rather than through Fail: no picture was lost, so failures_ does not go up.
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    ::close(socket_);
    socket_ = -1;
  }
  std::string error;
  if (!Start(error)) return thumbnail;  // Unavailable

  // Taken after Start, so launching does not use up the picture's time. The same deadline then
  // covers sending, decoding and the whole answer.
  const int64_t deadline = NowMilliseconds() + int64_t{options_.wallSeconds} * 1000;
  uint8_t head[kRequestHeaderBytes];
  ThumbnailRequestHeader request;
  request.kind = kind;
  request.output = output;
  request.length = length;
  request.orientation = orientation <= 8 ? static_cast<uint8_t>(orientation) : 0;
  WriteRequestHeader(request, head);
  if (!Send(head, sizeof head, deadline)) return Fail("stopped taking pictures");
  // A piece that cannot be read goes as zeros: the decoder sees a damaged
  // picture, and the worker stays in step.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(length, kPieceBytes)));
  // A picture of 614400 bytes goes as 262144, 262144 and 90112.
  for (uint64_t offset = 0; offset < length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length - offset, piece.size()));
    MutableByteSpan span(piece.data(), n);
    if (!read(offset, span)) std::fill(span.begin(), span.end(), 0);
    if (!Send(piece.data(), n, deadline)) return Fail("stopped taking pictures, or took longer than allowed");
    offset += n;
  }

  uint8_t answer[kReplyHeaderBytes];
  if (!Receive(answer, sizeof answer, deadline))
    return Fail("took longer than " + std::to_string(options_.wallSeconds) + " s on a picture");
  const std::optional<ThumbnailReplyHeader> reply = ParseReplyHeader(ByteSpan(answer, sizeof answer), output);
  // Ready parses as a known status but belongs only to the launch; as an answer to a picture it
  // means the two sides are out of step.
  if (!reply || reply->status == ThumbnailStatus::Ready) return Fail("gave an answer that is not one");
  thumbnail.width = std::max(reply->width, 0);
  thumbnail.height = std::max(reply->height, 0);
  switch (reply->status) {
    case ThumbnailStatus::Made: break;
    case ThumbnailStatus::TooLarge: thumbnail.outcome = ThumbnailOutcome::TooLarge; return thumbnail;
    // The worker did answer, yet it is ended and counted as a failure, so the next picture gets a
    // new process.
    case ThumbnailStatus::NoMemory: return Fail("ran out of its memory");
    // Only Invalid is left to reach this.
    default: thumbnail.outcome = ThumbnailOutcome::Invalid; return thumbnail;
  }
  // The parser has bounded the payload: the exact pixel size, or at most kMaxThumbnailPngBytes for
  // a PNG.
  thumbnail.bytes.resize(reply->payload);
  if (!Receive(thumbnail.bytes.data(), thumbnail.bytes.size(), deadline))
    return Fail("took longer than " + std::to_string(options_.wallSeconds) + " s on a picture");
  thumbnail.outcome = ThumbnailOutcome::Made;
  thumbnail.thumbWidth = reply->thumbWidth;
  thumbnail.thumbHeight = reply->thumbHeight;
  thumbnail.hasAlpha = reply->hasAlpha;
  return thumbnail;
}
