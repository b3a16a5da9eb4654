// The program's side of the thumbnail worker: pictures are decoded in a
// process of their own (quorvel-thumbnailer, thumbnail/worker_main.cpp) under
// a memory limit, a CPU-time limit and a system-call filter, never inside the
// program. A decoder that crashes, runs out of its limits or hangs costs the
// one thumbnail it was making: the worker is ended, the picture reported as
// Failed, and the next picture starts a new worker. Nothing here uses wx: the
// command line and the desktop program share it.
//
// One ThumbnailWorker keeps one worker process from the first picture (or
// Start) until it is destroyed or stopped. Not for use by several threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/content_kind.h"
#include "base/le_reader.h"
#include "thumbnail/thumbnail_protocol.h"

struct ThumbnailWorkerOptions {
  // The worker program; empty: quorvel-thumbnailer beside the running
  // program, else in ../lib/quorvel/ from there (never on a search path).
  std::string program;
  uint32_t memoryMiB = 512;     // the worker's address space
  uint32_t cpuSeconds = 5;      // CPU time per picture
  uint32_t wallSeconds = 20;    // time per picture (and to start), sending and answering included
};

enum class ThumbnailOutcome {
  Made,         // the thumbnail is in `bytes`
  Invalid,      // the bytes are not a picture of that kind ("invalid Picture")
  TooLarge,     // the picture claims more pixels, or has more bytes, than are decoded; not tried
  Failed,       // the worker crashed, ran out of a limit, hung or answered nonsense
  Unavailable,  // no worker could be started
  NotDecoded,   // a kind the worker does not decode (a video, a raw file without a JPEG preview): the placeholder
};

struct WorkerThumbnail {
  ThumbnailOutcome outcome = ThumbnailOutcome::Unavailable;
  int32_t width = 0;          // the picture's own size in pixels, when known
  int32_t height = 0;
  uint32_t thumbWidth = 0;    // Made: the thumbnail's size (at most 160 x 120)
  uint32_t thumbHeight = 0;
  bool hasAlpha = false;      // Pixels: an alpha plane follows the RGB rows
  std::vector<uint8_t> bytes; // Pixels: RGB rows, then alpha; Png: a PNG file
};

// Reads `out.size()` bytes of the picture at `offset`; false when they
// cannot be read.
using PictureReader = std::function<bool(uint64_t offset, MutableByteSpan out)>;

class ThumbnailWorker {
 public:
  explicit ThumbnailWorker(ThumbnailWorkerOptions options = {});
  ~ThumbnailWorker();
  ThumbnailWorker(const ThumbnailWorker&) = delete;
  ThumbnailWorker& operator=(const ThumbnailWorker&) = delete;

  // Starts the worker now and waits until it reports its limits in force;
  // false with the reason when it cannot be had. Later failures to start
  // make every thumbnail Unavailable.
  bool Start(std::string& error);
  // Ends the worker (a later picture starts a new one).
  void Stop();

  // The thumbnail of the `length`-byte picture of `kind` that `read` serves.
  // `orientation`: the EXIF orientation (1 to 8; 0 none) the thumbnail is
  // turned and flipped by, so that it stands as the camera was held.
  WorkerThumbnail Make(ContentKind kind, ThumbnailOutput output, uint64_t length, const PictureReader& read,
                       uint16_t orientation = 0);
  WorkerThumbnail Make(ContentKind kind, ThumbnailOutput output, ByteSpan bytes, uint16_t orientation = 0);

  // Pictures that cost a worker (Failed), and what happened to the first.
  int failures() const { return failures_; }
  const std::string& firstFailure() const { return firstFailure_; }
  // Why the worker is Unavailable, when it is.
  const std::string& startError() const { return startError_; }
  pid_t pid() const { return pid_; }

 private:
  bool Launch(std::string& error);
  // Ends the worker at once and says what became of it.
  std::string Kill(const std::string& why);
  WorkerThumbnail Fail(const std::string& why);
  bool Send(const uint8_t* bytes, size_t length, int64_t deadline);
  bool Receive(uint8_t* bytes, size_t length, int64_t deadline);

  ThumbnailWorkerOptions options_;
  pid_t pid_ = -1;
  int socket_ = -1;
  bool broken_ = false;
  int failures_ = 0;
  std::string firstFailure_;
  std::string startError_;
};

// The worker program the options name, or the one found beside the running
// program; empty when there is none.
std::string ThumbnailWorkerProgram(const ThumbnailWorkerOptions& options);
