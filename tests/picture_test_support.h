// Helpers of the picture tests: hex fixtures, pictures held in memory and read
// the way a volume reads them, and the outcome of an analysis.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"
#include "picture/picture_bytes.h"
#include "picture/picture_source.h"
#include "base/filetime.h"

namespace picture_test {

// Bytes from hex digits; anything else (spaces) is passed over.
inline std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<uint8_t> Text(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<uint8_t>(v);
}
inline void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline std::vector<uint8_t> Be32(uint32_t v) {
  std::vector<uint8_t> b(4);
  PutBe32(b, 0, v);
  return b;
}
inline std::vector<uint8_t> Be16(uint16_t v) {
  std::vector<uint8_t> b(2);
  PutBe16(b, 0, v);
  return b;
}

// A picture in memory with the stream over it.
struct MemoryPicture {
  explicit MemoryPicture(std::vector<uint8_t> data, uint32_t clusterBytes = 512, size_t limit = 1 << 20)
      : bytes(std::move(data)), source(ByteSpan(bytes), clusterBytes), stream(limit) {
    stream.Start(&source);
  }
  std::vector<uint8_t> bytes;
  MemoryPictureSource source;
  PictureBytes stream;
};

// Bytes in memory read as a volume reads them, that records any read outside
// them or not in whole clusters.
class CheckingSource : public PictureSource {
 public:
  CheckingSource(ByteSpan bytes, uint32_t clusterBytes, bool knowsLength = false)
      : bytes_(bytes), clusterBytes_(clusterBytes), knowsLength_(knowsLength) {}
  uint32_t ClusterBytes() const override { return clusterBytes_; }
  uint64_t Size() const override { return bytes_.size(); }
  bool KnowsLength() const override { return knowsLength_; }
  bool Read(uint64_t offset, MutableByteSpan out) override {
    const bool wholeClusters = out.size() % clusterBytes_ == 0 || offset + out.size() == bytes_.size();
    if (offset % clusterBytes_ != 0 || !wholeClusters || !Fits(bytes_, offset, out.size())) {
      ++badReads;
      return false;
    }
    ++reads;
    bytesRead += out.size();
    std::copy(bytes_.begin() + offset, bytes_.begin() + offset + out.size(), out.begin());
    return true;
  }
  uint64_t reads = 0;
  uint64_t bytesRead = 0;
  uint64_t badReads = 0;

 private:
  ByteSpan bytes_;
  uint32_t clusterBytes_;
  bool knowsLength_;
};

// What one analysis from memory gave.
struct Outcome {
  PictureInfo info;
  std::string error;  // the exception's text, "" when none
  uint64_t reads = 0;
  uint64_t bytesRead = 0;
  uint64_t badReads = 0;  // reads outside the bytes or not in whole clusters
  size_t windowCapacity = 0;  // the analyzer's memory for the picture's bytes afterwards
};

// Analyzes `bytes` from memory with a fresh analyzer.
inline Outcome AnalyzeBytes(const std::vector<uint8_t>& bytes, uint32_t clusterBytes = 512,
                            size_t limit = kPictureWindowBytes, bool loadWhole = true) {
  Outcome out;
  PictureAnalyzer analyzer(limit);
  analyzer.setLoadWholePictures(loadWhole);
  auto source = std::make_unique<CheckingSource>(ByteSpan(bytes), clusterBytes);
  CheckingSource* seen = source.get();
  try {
    analyzer.analyze(std::move(source));
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  out.info = analyzer.info();
  out.reads = seen->reads;
  out.bytesRead = seen->bytesRead;
  out.badReads = seen->badReads;
  out.windowCapacity = analyzer.windowCapacity();
  return out;
}

// A FILETIME as "year/month/day hour:minute:second", "0" for none.
inline std::string TimeText(const FILETIME& t) {
  if (FileTimeToU64(t) == 0) return "0";
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(t, st)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%u %u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

// The whole picture the analyzer measured, read through its reader (a TIFF,
// PSD or BMP is only measured, not held in memory).
inline std::vector<uint8_t> WholePicture(const PictureAnalyzer& analyzer) {
  std::vector<uint8_t> bytes(static_cast<size_t>(analyzer.info().pictureLength));
  if (!analyzer.ReadPicture(0, MutableByteSpan(bytes))) bytes.clear();
  return bytes;
}

// What the thumbnail step hands to the worker, read the same way.
inline std::vector<uint8_t> WholeThumbnail(const PictureAnalyzer& analyzer) {
  std::vector<uint8_t> bytes(static_cast<size_t>(analyzer.ThumbnailLength()));
  if (!analyzer.ReadThumbnail(0, MutableByteSpan(bytes))) bytes.clear();
  return bytes;
}

}  // namespace picture_test
