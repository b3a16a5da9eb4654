// Loads the thumbnail module (quorvel-thumbnails.so) for --thumbnails. It is
// looked for beside the program and in ../lib/quorvel/ from there, never on
// a search path, so that nothing the environment names is loaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ThumbnailModule {
 public:
  ThumbnailModule() = default;
  ~ThumbnailModule();
  ThumbnailModule(const ThumbnailModule&) = delete;
  ThumbnailModule& operator=(const ThumbnailModule&) = delete;

  // Loads the module and starts its decoders; false with the reason in
  // `error` when it cannot.
  bool Load(std::string& error);

  struct Png {
    int status = 0;  // a QuorvelThumbnailStatus
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
  };
  // The thumbnail of the picture in `bytes` as a PNG (see quorvel_thumbnail_png).
  Png MakePng(const unsigned char* bytes, size_t size) const;

 private:
  void* library_ = nullptr;
  void* decoders_ = nullptr;
  void (*stop_)(void*) = nullptr;
  int (*png_)(const unsigned char*, size_t, unsigned char**, size_t*, int*, int*) = nullptr;
  void (*free_)(unsigned char*) = nullptr;
};
