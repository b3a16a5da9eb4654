// quorvel-thumbnailer: the thumbnail worker. The program starts one with a
// socket as its standard input and output, and hands it one picture at a
// time (thumbnail/thumbnail_protocol.h). It loads wx's image handlers, enters
// its sandbox (thumbnail/worker_sandbox.h), says it is ready, and then
// answers every request with a thumbnail or the reason there is none, until
// its input ends. Whatever a decoder does with hostile bytes stays inside
// this process: the program sees a worker that ended and starts another.
//
//   quorvel-thumbnailer [--memory-mib N] [--cpu-seconds N]
#include <sys/prctl.h>
#include <unistd.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "thumbnail/thumbnail_decoder.h"
#include "thumbnail/thumbnail_protocol.h"
#include "thumbnail/worker_sandbox.h"

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// Exit statuses the program tells apart from signals.
constexpr int kExitUsage = 2;
constexpr int kExitNoDecoders = 3;
constexpr int kExitNoSandbox = 4;
constexpr int kExitBadRequest = 5;

bool ReadExactly(uint8_t* out, size_t length, bool* atEnd = nullptr) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(kInput, out + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (atEnd) *atEnd = n == 0 && done == 0;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(const uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(kOutput, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Reply(const ThumbnailReplyHeader& header, const std::vector<uint8_t>& payload) {
  uint8_t head[kReplyHeaderBytes];
  WriteReplyHeader(header, head);
  return WriteAll(head, sizeof head) && WriteAll(payload.data(), payload.size());
}

// The answer to one request, its payload in `payload`.
ThumbnailReplyHeader Answer(const ThumbnailRequestHeader& request, ByteSpan picture, std::vector<uint8_t>& payload) {
  ThumbnailReplyHeader reply;
  const DecodedThumbnail decoded = DecodeThumbnail(request.kind, picture, request.orientation);
  reply.status = decoded.status;
  reply.width = decoded.width;
  reply.height = decoded.height;
  if (decoded.status != ThumbnailStatus::Made) return reply;
  const wxImage& image = decoded.image;
  reply.thumbWidth = static_cast<uint32_t>(image.GetWidth());
  reply.thumbHeight = static_cast<uint32_t>(image.GetHeight());
  reply.hasAlpha = image.HasAlpha();
  if (request.output == ThumbnailOutput::Png) {
    wxMemoryOutputStream out;
    wxImage copy = image;
    if (!copy.SaveFile(out, wxBITMAP_TYPE_PNG) || out.GetLength() == 0 || out.GetLength() > kMaxThumbnailPngBytes) {
      reply.status = ThumbnailStatus::Invalid;
      return reply;
    }
    payload.resize(out.GetLength());
    out.CopyTo(payload.data(), payload.size());
  } else {
    const size_t pixels = size_t{reply.thumbWidth} * reply.thumbHeight;
    const uint8_t* rgb = image.GetData();
    payload.assign(rgb, rgb + pixels * 3);
    if (reply.hasAlpha) payload.insert(payload.end(), image.GetAlpha(), image.GetAlpha() + pixels);
  }
  reply.payload = static_cast<uint32_t>(payload.size());
  return reply;
}

bool ParseCount(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  WorkerLimits limits;
  // Options come in pairs: a name and its value.
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    uint32_t value = 0;
    if (i + 1 >= argc) return kExitUsage;
    if (option == "--memory-mib" && ParseCount(argv[i + 1], 64, 65536, value)) limits.memoryBytes = uint64_t{value} << 20;
    else if (option == "--cpu-seconds" && ParseCount(argv[i + 1], 1, 3600, value)) limits.cpuSecondsPerPicture = value;
    else return kExitUsage;
  }

  // Nothing of the program's but the socket, and no life beyond it.
  ::close_range(3, ~0U, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return kExitUsage;
  ::prctl(PR_SET_DUMPABLE, 0);

  wxInitializer wx;  // wx's base only: no display is needed
  if (!wx.IsOk() || !InitThumbnailDecoder()) return kExitNoDecoders;
  wxLog::EnableLogging(false);
  wxSetAssertHandler(nullptr);

  std::string error;
  if (!EnterSandbox(limits, error)) {
    const std::string line = "quorvel-thumbnailer: " + error + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return kExitNoSandbox;
  }
  ThumbnailReplyHeader ready;
  ready.status = ThumbnailStatus::Ready;
  if (!Reply(ready, {})) return 0;

  std::vector<uint8_t> picture;
  std::vector<uint8_t> payload;
  for (;;) {
    uint8_t head[kRequestHeaderBytes];
    bool atEnd = false;
    if (!ReadExactly(head, sizeof head, &atEnd)) return atEnd ? 0 : kExitBadRequest;
    const std::optional<ThumbnailRequestHeader> request = ParseRequestHeader(ByteSpan(head, sizeof head));
    if (!request) return kExitBadRequest;
    try {
      picture.resize(static_cast<size_t>(request->length));
    } catch (const std::bad_alloc&) {
      return kExitBadRequest;  // cannot take the bytes in, cannot stay in step
    }
    if (!ReadExactly(picture.data(), picture.size())) return kExitBadRequest;
    LimitCpuTimeFromNow(limits.cpuSecondsPerPicture);
    payload.clear();
    ThumbnailReplyHeader reply;
    try {
      reply = Answer(*request, ByteSpan(picture), payload);
    } catch (const std::bad_alloc&) {
      reply = ThumbnailReplyHeader();
      reply.status = ThumbnailStatus::NoMemory;
      payload.clear();
    }
    if (!Reply(reply, payload)) return 0;
  }
}
