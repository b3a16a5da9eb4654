#include "listview/chunked_writer.h"

#include <utility>

#include "volume/populated_memory.h"

ChunkedWriter::ChunkedWriter(Sink sink, size_t chunkBytes) : sink_(std::move(sink)), chunkBytes_(chunkBytes) {
  // Room for a chunk and a text of up to a chunk after it.
  pending_.reserve(2 * chunkBytes_);
  PopulatePages(pending_.data(), pending_.capacity());
}

bool ChunkedWriter::Add(std::string_view text) {
  if (failed_) return false;
  // What is gathered goes out before a text that would not fit: the buffer
  // keeps the size it was given.
  if (!pending_.empty() && pending_.size() + text.size() > pending_.capacity() && !Flush()) return false;
  pending_ += text;
  if (pending_.size() >= chunkBytes_) return Flush();
  return true;
}

bool ChunkedWriter::Flush() {
  if (!failed_ && !pending_.empty() && !sink_(pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}
