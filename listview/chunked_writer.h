// Writing a long list in large pieces: the lines are gathered in memory and
// handed to the file a chunk at a time, so that a list of many entries costs a
// few system calls instead of one per entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class ChunkedWriter {
 public:
  // Writes `size` bytes at `data`; false when that failed.
  using Sink = std::function<bool(const char* data, size_t size)>;
  static constexpr size_t kChunkBytes = 64 * 1024;

  explicit ChunkedWriter(Sink sink, size_t chunkBytes = kChunkBytes);
  ChunkedWriter(const ChunkedWriter&) = delete;
  ChunkedWriter& operator=(const ChunkedWriter&) = delete;

  // Adds `text`, writing the gathered bytes once they reach a chunk. False
  // once a write has failed; nothing is written after that.
  bool Add(std::string_view text);
  // Writes what is gathered; false when this or any earlier write failed.
  bool Flush();

 private:
  Sink sink_;
  size_t chunkBytes_;
  std::string pending_;
  bool failed_ = false;
};
