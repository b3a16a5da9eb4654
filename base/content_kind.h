// What the first bytes of a cluster hold, and what a file name's extension says
// it holds. The FAT scan, the cluster scan, the picture rescue and the picture
// analyzer recognise cluster contents with these.
#pragma once

#include <string_view>

#include "base/le_reader.h"

enum ContentKind : int {
  ContentOther = 0,
  ContentFatDirectory = 1,  // "." and ".." entries
  ContentText = 2,
  ContentHtml = 3,
  ContentXml = 4,
  ContentZip = 5,
  ContentExecutable = 6,
  ContentJpeg = 7,
  ContentTiff = 8,
  ContentPng = 9,
  ContentGif = 10,
  ContentPsd = 11,
  ContentBmp = 12,
  ContentMftRecord = 13,
  ContentOleDocument = 14,
  // ISO base media files, told apart by their ftyp box's brands.
  ContentHeic = 15,
  ContentHeif = 16,
  ContentAvif = 17,
  ContentCr3 = 18,
  ContentMp4 = 19,
  ContentMov = 20,
  Content3gp = 21,
  ContentAvi = 22,  // RIFF "AVI "
  // Camera raw files of the TIFF family. NEF, ARW, DNG and PEF begin as any
  // TIFF does (ClassifyContent gives ContentTiff; the analyzer names them by
  // their maker); CR2, ORF and RW2 have signatures of their own.
  ContentNef = 23,
  ContentCr2 = 24,
  ContentArw = 25,
  ContentDng = 26,
  ContentOrf = 27,
  ContentRw2 = 28,
  ContentPef = 29,
  ContentRaf = 30,  // Fujifilm raw, a header of its own
  kLastContentKind = ContentRaf,
};

// The kinds the picture rescue carves: JPEG to BMP, and HEIC to RAF.
constexpr bool IsPictureKind(ContentKind kind) {
  return (kind >= ContentJpeg && kind <= ContentBmp) || (kind >= ContentHeic && kind <= ContentRaf);
}
// The ISO base media kinds (HEIC to 3GP).
constexpr bool IsIsoMediaKind(ContentKind kind) { return kind >= ContentHeic && kind <= Content3gp; }
// TIFF and the raw kinds built on TIFF directories (NEF to PEF).
constexpr bool IsTiffFamilyKind(ContentKind kind) {
  return kind == ContentTiff || (kind >= ContentNef && kind <= ContentPef);
}

// The kind an ISO base media file's ftyp brands name: `major` and the
// compatible brands (four bytes each), ContentOther for brands of no picture
// or video kind.
ContentKind IsoMediaKind(ByteSpan major, ByteSpan compatible);

// The kind of content that begins at the start of `cluster` (callers pass a
// whole cluster; an empty span gives ContentOther). Looks at bytes 0 to 42 at
// most, and never past the end of the span: a test that needs a byte the span
// does not hold fails.
ContentKind ClassifyContent(ByteSpan cluster);

// The kind a file name's extension stands for: a three-letter extension
// (txt, jpg, doc, mp4, ...) or a four-letter one (html, tiff, jpeg, text,
// heic, heif, avif), ignoring case: the kind ClassifyContent gives such a
// file's first cluster (nef, dng, arw and pef are TIFF there). Names shorter than 5 characters give ContentOther. `name` is UTF-8.
ContentKind ContentKindFromExtension(std::string_view name);
