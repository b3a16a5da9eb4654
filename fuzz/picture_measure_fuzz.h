// The measuring fuzz targets: the input, with the signature of one kind of
// picture written over its first bytes, analyzed as a picture of that kind.
// The first input byte picks the cluster size, whether whole pictures are read
// and the signature's variant.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "picture/malformed_picture.h"
#include "picture/picture_analyzer.h"
#include "picture_fuzz_support.h"

// Grows the buffer if the signature would run past its end; bytes outside the signature keep their
// values.
inline void Overlay(std::vector<uint8_t>& bytes, size_t at, std::initializer_list<uint8_t> signature) {
  if (bytes.size() < at + signature.size()) bytes.resize(at + signature.size());
  std::memcpy(bytes.data() + at, signature.begin(), signature.size());
}

inline void WriteSignature(std::vector<uint8_t>& b, ContentKind kind, uint8_t variant) {
  if (b.size() < 64) b.resize(64);
  switch (kind) {
    case ContentJpeg:
      if (variant % 4 == 0) Overlay(b, 0, {0xFF, 0xD8, 0xFF, 0xE0}), Overlay(b, 6, {'J', 'F', 'I', 'F', 0});
      if (variant % 4 == 1) Overlay(b, 0, {0xFF, 0xD8, 0xFF, 0xE1}), Overlay(b, 6, {'E', 'x', 'i', 'f', 0});
      if (variant % 4 == 2) Overlay(b, 0, {0xFF, 0xD8, 0xFF, 0xE8}), Overlay(b, 6, {'S', 'P', 'I', 'F', 'F', 0});
      if (variant % 4 == 3) Overlay(b, 0, {0xFF, 0xD8, 0xFF}), b[3] = 0xE0 | (b[3] & 0x0F);  // any application segment
      if (b[4] == 0 && b[5] < 2) b[5] = 0x10;  // a segment length the classifier takes
      break;
    case ContentTiff:
      if (variant & 1) Overlay(b, 0, {'M', 'M', 0, '*'});
      else Overlay(b, 0, {'I', 'I', '*', 0});
      break;
    case ContentPng: Overlay(b, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}); break;
    case ContentGif: Overlay(b, 0, {'G', 'I', 'F', '8', static_cast<uint8_t>(variant & 1 ? '7' : '9'), 'a'}); break;
    case ContentPsd: Overlay(b, 0, {'8', 'B', 'P', 'S', 0, 1}); break;
    case ContentBmp:
      Overlay(b, 0, {'B', 'M'});
      Overlay(b, 6, {0, 0, 0, 0});
      if (b[10] == 0 && b[11] == 0 && b[12] == 0) b[10] = 0x36;
      Overlay(b, 13, {0});
      {
        static constexpr uint8_t kInfoHeaderSizes[] = {12, 40, 52, 56, 64, 108, 124};
        Overlay(b, 14, {kInfoHeaderSizes[variant % 7], 0, 0, 0});
      }
      break;
    case ContentMov:
      if (variant >= 8) {
        // An old QuickTime movie: no ftyp box, one of the atoms such a movie
        // begins with (as the input's fifth byte picks), with the sizes and
        // the atom after it that the classifier asks for.
        static constexpr const char* kFirst[] = {"moov", "mdat", "wide", "free", "skip", "pnot"};
        const char* first = kFirst[b[4] % std::size(kFirst)];
        for (const char* atom : kFirst)
          if (std::memcmp(b.data() + 4, atom, 4) == 0) first = atom;  // the input's own
        std::memcpy(b.data() + 4, first, 4);
        if (first[0] == 'm' && first[1] == 'o') Overlay(b, 8, {0, 0, 0, 108, 'm', 'v', 'h', 'd', 0});
        if (first[0] == 'w') Overlay(b, 0, {0, 0, 0, 8}), Overlay(b, 12, {'m', 'd', 'a', 't'});
        if (first[0] == 'p') Overlay(b, 0, {0, 0, 0, 20}), Overlay(b, 24, {'m', 'o', 'o', 'v'});
        break;
      }
      [[fallthrough]];
    case ContentHeic: case ContentHeif: case ContentAvif: case ContentCr3:
    case ContentMp4: case Content3gp: {
      Overlay(b, 0, {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
      const char* brands = kind == ContentHeic ? "heic\0\0\0\0mif1heic"
                           : kind == ContentHeif ? "mif1\0\0\0\0mif1miaf"
                           : kind == ContentAvif ? "avif\0\0\0\0mif1avif"
                           : kind == ContentCr3 ? "crx \0\0\0\1crx isom"
                           : kind == ContentMp4 ? "isom\0\0\2\0isomavc1"
                           : kind == ContentMov ? "qt  \0\0\2\0qt  qt  "
                                                : "3gp4\0\0\2\0isom3gp4";
      std::memcpy(b.data() + 8, brands, 16);
      break;
    }
    case ContentAvi:
      Overlay(b, 0, {'R', 'I', 'F', 'F'});
      Overlay(b, 8, {'A', 'V', 'I', ' '});
      break;
    case ContentCr2: Overlay(b, 0, {'I', 'I', '*', 0}), Overlay(b, 8, {'C', 'R', 2, 0}); break;
    case ContentOrf:
      // The target picks the kind by variant % 3: the signature goes by the rest.
      if (variant / 3 % 3 == 0) Overlay(b, 0, {'I', 'I', 'R', 'O'});
      if (variant / 3 % 3 == 1) Overlay(b, 0, {'I', 'I', 'R', 'S'});
      if (variant / 3 % 3 == 2) Overlay(b, 0, {'M', 'M', 'O', 'R'});
      break;
    case ContentRw2: Overlay(b, 0, {'I', 'I', 'U', 0}); break;
    case ContentRaf: std::memcpy(b.data(), "FUJIFILMCCD-RAW ", 16); break;
    default: break;
  }
}

inline int FuzzMeasure(ContentKind kind, const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  WriteSignature(bytes, kind, selector >> 4);
  // An old movie's atoms of sizes the classifier refuses are no movie's start.
  if (kind == ContentMov && (selector >> 4) >= 8 &&
      ClassifyContent(ByteSpan(bytes).first(std::min<size_t>(bytes.size(), 64))) != kind)
    return 0;
  static PictureAnalyzer analyzer(1 << 20);  // one analyzer for every input, as in a scan
  analyzer.setLoadWholePictures(selector & 4);
  const bool knowsLength = selector & 8;
  try {
    analyzer.analyze(std::make_unique<TrappingSource>(ByteSpan(bytes), FuzzClusterBytes(selector), knowsLength));
    const PictureInfo& info = analyzer.info();
    // A TIFF may turn out to be a camera's raw file (named by its maker).
    if (info.kind != kind && !(kind == ContentTiff && IsTiffFamilyKind(info.kind))) __builtin_trap();
    if (info.pictureLength > bytes.size()) __builtin_trap();
    if (analyzer.PictureData().size() > bytes.size()) __builtin_trap();
    const ByteSpan thumbnail = analyzer.ThumbnailData();
    if (!thumbnail.empty() && (thumbnail.data() < analyzer.PictureData().data() ||
                               thumbnail.data() + thumbnail.size() > analyzer.PictureData().data() + analyzer.PictureData().size()))
      __builtin_trap();
    // What the thumbnail step reads: inside the picture, through whole-cluster reads.
    const uint64_t length = analyzer.ThumbnailLength();
    if (length > bytes.size()) __builtin_trap();
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(length, 3000)));
    if (!piece.empty() && !analyzer.ReadThumbnail(length - piece.size(), MutableByteSpan(piece))) __builtin_trap();
    uint8_t past = 0;
    if (analyzer.ReadThumbnail(length, MutableByteSpan(&past, 1))) __builtin_trap();
  } catch (const MalformedPictureException&) {
  }
  return 0;
}
