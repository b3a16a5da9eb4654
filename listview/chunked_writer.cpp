#include "listview/chunked_writer.h"

#include <utility>

ChunkedWriter::ChunkedWriter(Sink sink, size_t chunkBytes) : sink_(std::move(sink)), chunkBytes_(chunkBytes) {
  pending_.reserve(chunkBytes_);
}

bool ChunkedWriter::Add(std::string_view text) {
  if (failed_) return false;
  pending_ += text;
  if (pending_.size() >= chunkBytes_) return Flush();
  return true;
}

bool ChunkedWriter::Flush() {
  if (!failed_ && !pending_.empty() && !sink_(pending_.data(), pending_.size())) failed_ = true;
  pending_.clear();
  return !failed_;
}
