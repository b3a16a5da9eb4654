#include "picture/jpeg_markers.h"

#include <cstring>

#include "picture/malformed_picture.h"
#include "picture/picture_endian.h"

namespace {

constexpr int kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kFirstMarker = 0xC0;

// "Exif", a zero and a pad byte begin an EXIF segment's payload.
constexpr uint64_t kExifIdentifierBytes = 6;

int Byte(PictureBytes& in) {
  const int c = in.NextByte();
  if (c < 0) throw MalformedPictureException(picture_error::kPrematureEof);
  return c;
}

uint32_t Word(PictureBytes& in) {
  const uint32_t high = static_cast<uint32_t>(Byte(in));
  return (high << 8) | static_cast<uint32_t>(Byte(in));
}

void SkipBytes(PictureBytes& in, uint64_t count) {
  if (!in.Skip(count)) throw MalformedPictureException(picture_error::kPrematureEof);
}

// The start-of-frame codes: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The length field of a segment other than a frame header.
uint32_t SegmentLength(PictureBytes& in) {
  const uint32_t length = Word(in);
  if (length < 2) throw MalformedPictureException(picture_error::kBadMarkerLength);
  return length;
}

void ReadFrameHeader(PictureBytes& in, JpegFrame& frame) {
  const uint32_t length = Word(in);
  Byte(in);  // sample precision
  frame.height = static_cast<int32_t>(Word(in));
  frame.width = static_cast<int32_t>(Word(in));
  const uint32_t components = static_cast<uint32_t>(Byte(in));
  if (length != 8 + 3 * components) throw MalformedPictureException(picture_error::kBogusSof);
  SkipBytes(in, 3 * components);
}

// An APPn segment: the payload is consumed; an EXIF payload is handed on.
void ReadApplicationSegment(PictureBytes& in, uint8_t code, bool& exifSeen, const ExifSegmentHandler& onExif) {
  const uint64_t payloadLength = SegmentLength(in) - 2;
  const uint64_t payload = in.readPos();
  SkipBytes(in, payloadLength);
  if (code != kApp1 || exifSeen || !onExif || payloadLength < kExifIdentifierBytes) return;
  const ByteSpan identifier = in.At(payload, 5);
  if (HasText(identifier, 0, "Exif") && identifier[4] == 0) {
    exifSeen = true;
    onExif(payload + kExifIdentifierBytes, payloadLength - kExifIdentifierBytes);
  }
}

}  // namespace

uint8_t ReadJpegMarkers(PictureBytes& in, JpegFrame& frame, const ExifSegmentHandler& onExif) {
  if (Byte(in) != kMarkerPrefix || Byte(in) != kStartOfImage) throw MalformedPictureException(picture_error::kNotJpeg);
  bool exifSeen = false;
  for (;;) {
    // The next marker: an FF after any number of other bytes (garbage), then
    // any number of FF fill bytes, then the code.
    uint64_t garbage = 0;
    int c = Byte(in);
    while (c != kMarkerPrefix) {
      ++garbage;
      c = Byte(in);
    }
    do {
      c = Byte(in);
    } while (c == kMarkerPrefix);
    if (garbage != 0) throw MalformedPictureException(picture_error::kGarbage);

    const uint8_t code = static_cast<uint8_t>(c);
    if (code == kEndOfImage || code == kStartOfScan) return code;
    if (code < kFirstMarker) throw MalformedPictureException(picture_error::kUnknownMarker);
    if (IsStartOfFrame(code)) {
      ReadFrameHeader(in, frame);
    } else if (code == kApp0 || code == kApp1 || code == kApp2 || code == kApp13) {
      ReadApplicationSegment(in, code, exifSeen, onExif);
    } else {
      // APP12, comments and every other segment: skipped by its length.
      SkipBytes(in, SegmentLength(in) - 2);
    }
  }
}

uint64_t FindJpegEnd(PictureBytes& in) {
  bool afterPrefix = false;  // the last byte read was an FF
  for (;;) {
    const uint64_t position = in.readPos();
    const ByteSpan rest = in.From(position);
    if (rest.empty()) throw MalformedPictureException(picture_error::kPrematureEof);
    const uint8_t* bytes = rest.data();
    const size_t n = rest.size();
    size_t i = 0;
    if (afterPrefix) {
      afterPrefix = false;
      if (bytes[0] == kEndOfImage) {
        in.Seek(position + 1);
        return position + 1;
      }
      if (bytes[0] != kMarkerPrefix) i = 1;  // an FF stays a possible prefix
    }
    while (i < n) {
      const void* hit = std::memchr(bytes + i, kMarkerPrefix, n - i);
      if (!hit) {
        i = n;
        break;
      }
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
      if (at + 1 == n) {
        afterPrefix = true;
        i = n;
        break;
      }
      if (bytes[at + 1] == kEndOfImage) {
        in.Seek(position + at + 2);
        return position + at + 2;
      }
      i = bytes[at + 1] == kMarkerPrefix ? at + 1 : at + 2;
    }
    in.Seek(position + n);
  }
}
