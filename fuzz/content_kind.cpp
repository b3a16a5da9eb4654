// Fuzzes the recognition of what a cluster's first bytes hold, which the
// cluster scan and the picture rescue run on every cluster of a volume, and
// of what a name's extension says. Input: the cluster's bytes, also read as
// a name.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/content_kind.h"
#include "scan/picture_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ContentKind kind = ClassifyContent(ByteSpan(data, size));
  if (kind < ContentOther || kind > kLastContentKind) __builtin_trap();
  // A picture start gets the name of its kind, and that name fits the kind.
  if (IsPictureKind(kind)) {
    const std::string name = PictureStartName(kind);
    if (name.empty() || !NameFitsPictureKind(name, kind)) __builtin_trap();
  }
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const ContentKind named = ContentKindFromExtension(name);
  if (named < ContentOther || named > kLastContentKind) __builtin_trap();
  NameFitsPictureKind(name, ContentJpeg);
  return 0;
}
