// Fuzzes what the thumbnail worker and the program read from each other: the
// bytes as the worker takes them in (a request header, then the picture,
// whose claimed size is read before any decoder sees it) and as the program
// takes in a reply header. Without a valid request header the bytes are
// probed as a picture of every decodable kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/picture_dimensions.h"
#include "thumbnail/thumbnail_protocol.h"

namespace {

void Probe(ContentKind kind, ByteSpan picture) {
  const ClaimedPictureSize size = ClaimedSize(kind, picture);
  if (size.found && (size.width == 0 || size.height == 0)) std::abort();
  if (size.firstImageEnd > picture.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSpan bytes(data, size);
  for (ThumbnailOutput output : {ThumbnailOutput::Pixels, ThumbnailOutput::Png}) {
    const std::optional<ThumbnailReplyHeader> reply = ParseReplyHeader(bytes, output);
    if (reply && reply->status == ThumbnailStatus::Made && output == ThumbnailOutput::Pixels &&
        reply->payload != PixelPayloadBytes(reply->thumbWidth, reply->thumbHeight, reply->hasAlpha))
      std::abort();
  }
  const std::optional<ThumbnailRequestHeader> request = ParseRequestHeader(bytes);
  if (request) {
    if (!IsDecodableKind(request->kind) || request->length > kMaxThumbnailInputBytes) std::abort();
    const ByteSpan picture = bytes.subspan(kRequestHeaderBytes);
    Probe(request->kind, picture.first(std::min<size_t>(picture.size(), static_cast<size_t>(request->length))));
    return 0;
  }
  for (ContentKind kind : {ContentJpeg, ContentPng, ContentGif, ContentTiff, ContentBmp}) Probe(kind, bytes);
  return 0;
}
