/*
 * Wraps the thumbnail decoder in C entry points and turns its exceptions into status codes,
 * because a C interface cannot pass them on. The caller starts the module first, keeps the handle
 * while it asks for PNGs, frees each PNG, and hands the handle to stop last.
 */
#include "thumbnail/thumbnail_module.h"

#include <wx/init.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/malformed_picture.h"
#include "thumbnail/thumbnail_decoder.h"

#define QUORVEL_EXPORT __attribute__((visibility("default")))

extern "C" {

QUORVEL_EXPORT void* quorvel_thumbnail_start() {
  // The initializer must outlive the decoding, because its destructor shuts wx down; that is why
  // it is handed out as the handle.
  auto* wx = new (std::nothrow) wxInitializer();  // wx's base only: no display is needed
  if (!wx) return nullptr;
  if (!wx->IsOk() || !InitThumbnailDecoder()) {
    delete wx;
    return nullptr;
  }
  return wx;
}

QUORVEL_EXPORT void quorvel_thumbnail_stop(void* handle) { delete static_cast<wxInitializer*>(handle); }

QUORVEL_EXPORT int quorvel_thumbnail_png(const unsigned char* bytes, size_t size, unsigned char** png,
                                         size_t* pngSize, int* width, int* height) {
  *png = nullptr;
  *pngSize = 0;
  *width = 0;
  *height = 0;
  try {
    const DecodedThumbnail decoded = DecodeThumbnail(ByteSpan(bytes, size));
    *width = decoded.width;
    *height = decoded.height;
    wxMemoryOutputStream out;
    if (!decoded.image.SaveFile(out, wxBITMAP_TYPE_PNG) || out.GetLength() == 0) return kQuorvelThumbnailNoPng;
    // The stream's buffer ends with this block, so the PNG is copied into malloc memory, which
    // quorvel_thumbnail_free gives back with the matching free.
    auto* copy = static_cast<unsigned char*>(std::malloc(out.GetLength()));
    if (!copy) return kQuorvelThumbnailNoMemory;
    out.CopyTo(copy, out.GetLength());
    *png = copy;
    *pngSize = out.GetLength();
    return kQuorvelThumbnailMade;
  } catch (const MalformedPictureException&) {
    return kQuorvelThumbnailInvalid;
  } catch (const std::bad_alloc&) {
    return kQuorvelThumbnailNoMemory;
  } catch (const std::exception&) {
    return kQuorvelThumbnailInvalid;
  }
}

QUORVEL_EXPORT void quorvel_thumbnail_free(unsigned char* png) { std::free(png); }
}
