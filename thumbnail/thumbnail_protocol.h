// What the program and its thumbnail worker say to each other over their
// socket. The program sends a request (a fixed header, then the picture's
// bytes); the worker answers with a fixed header and the thumbnail: its
// pixels (RGB, then an alpha plane when it has one) or a PNG file. Both sides
// take what the other sends as outside input: every header is checked before
// anything it claims is read or allocated.
//
// All numbers are little-endian.
//
// Request, 16 bytes:          Reply, 32 bytes:
//   0 magic "QZTq"              0 magic "QZTr"
//   4 picture kind (u8)         4 status (u32, ThumbnailStatus)
//   5 output form (u8)          8 picture width, 12 height (i32, as decoded)
//   6 orientation (u8, 0-8)    16 thumbnail width, 20 height (u32)
//   7 reserved (u8, 0)
//   8 picture bytes (u64)      24 flags (u32, bit 0: an alpha plane follows)
//                              28 payload bytes (u32)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/content_kind.h"
#include "base/le_reader.h"

// The box a thumbnail is scaled into.
inline constexpr int kThumbnailBoxWidth = 160;
inline constexpr int kThumbnailBoxHeight = 120;

// The largest picture handed to the worker; larger ones get no thumbnail.
inline constexpr uint64_t kMaxThumbnailInputBytes = 128u << 20;
// The largest PNG a reply may carry (a 160 x 120 RGBA picture stored without
// compression is about 77 KB).
inline constexpr uint32_t kMaxThumbnailPngBytes = 1u << 20;

inline constexpr size_t kRequestHeaderBytes = 16;
inline constexpr size_t kReplyHeaderBytes = 32;

// What the reply carries.
enum class ThumbnailOutput : uint8_t {
  Pixels = 1,  // RGB rows, then the alpha plane when flagged
  Png = 2,     // a PNG file
};

enum class ThumbnailStatus : uint32_t {
  Made = 0,        // the thumbnail follows
  Invalid = 1,     // the bytes are not a picture of the kind asked for
  TooLarge = 2,    // the picture's size is beyond what is decoded; it was not tried
  NoMemory = 3,    // the decoder ran out of its memory
  Ready = 4,       // the worker's first message: its limits are in force
};

struct ThumbnailRequestHeader {
  ContentKind kind = ContentOther;
  ThumbnailOutput output = ThumbnailOutput::Pixels;
  uint8_t orientation = 0;  // EXIF orientation the thumbnail is turned by: 1 (or 0) as stored ... 8
  uint64_t length = 0;
};

struct ThumbnailReplyHeader {
  ThumbnailStatus status = ThumbnailStatus::Invalid;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t thumbWidth = 0;
  uint32_t thumbHeight = 0;
  bool hasAlpha = false;
  uint32_t payload = 0;
};

// The kinds the worker decodes: JPEG, PNG, GIF, TIFF and BMP.
bool IsDecodableKind(ContentKind kind);
// The kinds that show the placeholder when they bring no JPEG preview of
// their own: videos, HEIF pictures (HEVC or AV1 inside) and raw files.
// Any other kind the worker does not decode is an invalid picture.
bool IsPlaceholderKind(ContentKind kind);

void WriteRequestHeader(const ThumbnailRequestHeader& header, uint8_t out[kRequestHeaderBytes]);
// The header, or nothing when it is not one: a wrong magic, an unknown kind or
// output form, an orientation above 8, a reserved byte that is not 0, or more
// bytes than kMaxThumbnailInputBytes.
std::optional<ThumbnailRequestHeader> ParseRequestHeader(ByteSpan bytes);

void WriteReplyHeader(const ThumbnailReplyHeader& header, uint8_t out[kReplyHeaderBytes]);
// The header, or nothing when it is not a sound answer to a request for
// `output`: a wrong magic or status, a thumbnail outside the box, pixels of
// another size than the thumbnail's, a PNG larger than kMaxThumbnailPngBytes,
// or a payload with any status but Made.
std::optional<ThumbnailReplyHeader> ParseReplyHeader(ByteSpan bytes, ThumbnailOutput output);

// The bytes of a thumbnail's pixels: RGB, and the alpha plane when it has one.
uint32_t PixelPayloadBytes(uint32_t width, uint32_t height, bool hasAlpha);
