// A stand-in for the thumbnail worker that misbehaves on purpose, for the
// tests of what the program does when a worker crashes, hangs, runs out of
// its limits or answers nonsense — and of the limits and the system-call
// filter themselves, which it enters as the real worker does. What it does
// is chosen by the name it is started under (the tests link it under these
// names): crash, hang, nonsense, oversized, silent, spin, hungry, forbidden,
// exec-memory.
#include <sys/mman.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "thumbnail/thumbnail_protocol.h"
#include "thumbnail/worker_sandbox.h"

namespace {

bool ReadExactly(uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(0, out + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t n = ::write(1, p, length);
    if (n <= 0) std::_Exit(9);
    p += n;
    length -= static_cast<size_t>(n);
  }
}

void Reply(const ThumbnailReplyHeader& header) {
  uint8_t head[kReplyHeaderBytes];
  WriteReplyHeader(header, head);
  WriteAll(head, sizeof head);
}

// Takes one request in; false at the end of the input.
bool TakeRequest() {
  uint8_t head[kRequestHeaderBytes];
  if (!ReadExactly(head, sizeof head)) return false;
  const std::optional<ThumbnailRequestHeader> request = ParseRequestHeader(ByteSpan(head, sizeof head));
  if (!request) std::_Exit(5);
  std::vector<uint8_t> bytes(static_cast<size_t>(request->length));
  return ReadExactly(bytes.data(), bytes.size());
}

void Sandbox(const WorkerLimits& limits) {
  std::string error;
  if (!EnterSandbox(limits, error)) std::_Exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  WorkerLimits limits;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--memory-mib") == 0) limits.memoryBytes = std::strtoull(argv[i + 1], nullptr, 10) << 20;
    if (std::strcmp(argv[i], "--cpu-seconds") == 0) limits.cpuSecondsPerPicture = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  }
  std::string mode = argv[0];
  mode = mode.substr(mode.rfind('/') + 1);
  if (mode == "silent") return 0;
  const bool sandboxed = mode == "spin" || mode == "hungry" || mode == "forbidden" || mode == "exec-memory";
  if (sandboxed) Sandbox(limits);
  ThumbnailReplyHeader ready;
  ready.status = ThumbnailStatus::Ready;
  Reply(ready);

  while (TakeRequest()) {
    if (mode == "crash") {
      ::raise(SIGSEGV);
    } else if (mode == "hang") {
      for (;;) ::pause();
    } else if (mode == "spin") {
      LimitCpuTimeFromNow(limits.cpuSecondsPerPicture);
      volatile uint64_t turns = 0;
      for (;;) turns = turns + 1;
    } else if (mode == "nonsense") {
      const uint8_t noise[kReplyHeaderBytes] = {'n', 'o', 'i', 's', 'e'};
      WriteAll(noise, sizeof noise);
    } else if (mode == "oversized") {
      ThumbnailReplyHeader made;
      made.status = ThumbnailStatus::Made;
      made.width = made.height = 4000;
      made.thumbWidth = made.thumbHeight = 4000;
      made.payload = 4000u * 4000u * 3u;
      Reply(made);
    } else if (mode == "hungry") {
      // Within the limit the allocation fails; past it, the reply is nonsense.
      void* block = std::malloc(size_t{1} << 30);
      ThumbnailReplyHeader answer;
      answer.status = block ? ThumbnailStatus::Ready : ThumbnailStatus::NoMemory;
      Reply(answer);
    } else if (mode == "forbidden") {
      // Opening a file for writing is refused and the process goes on; a
      // network socket ends it.
      const int fd = ::open("/tmp/quorvel-fake-worker-wrote-this", O_WRONLY | O_CREAT, 0600);
      if (fd >= 0) std::_Exit(7);
      ::socket(AF_INET, SOCK_STREAM, 0);
      std::_Exit(8);
    } else if (mode == "exec-memory") {
      ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      std::_Exit(8);
    } else {
      return 6;
    }
  }
  return 0;
}
