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
};

// The kind of content that begins at the start of `cluster` (callers pass a
// whole cluster; an empty span gives ContentOther). Looks at bytes 0 to 42 at
// most, and never past the end of the span: a test that needs a byte the span
// does not hold fails.
ContentKind ClassifyContent(ByteSpan cluster);

// The kind a file name's extension stands for: a three-letter extension
// (txt, jpg, doc, ...) or a four-letter one (html, tiff, jpeg, text), ignoring
// case. Names shorter than 5 characters give ContentOther. `name` is UTF-8.
ContentKind ContentKindFromExtension(std::string_view name);
