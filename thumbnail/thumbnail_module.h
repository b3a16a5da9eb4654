// The thumbnail module: the thumbnail decoder built as a module of its own
// (quorvel-thumbnails.so) that quorvel-cli loads only for --thumbnails, so
// that the command line does not load wxWidgets and its toolkit for every
// scan. The entry points use C types only.
#pragma once

#include <cstddef>

extern "C" {

// Results of quorvel_thumbnail_png.
enum QuorvelThumbnailStatus {
  kQuorvelThumbnailMade = 0,        // the PNG was made
  kQuorvelThumbnailInvalid = 1,     // the bytes are not a picture wx can decode
  kQuorvelThumbnailNoMemory = 2,    // memory ran out while decoding
  kQuorvelThumbnailNoPng = 3,       // the picture was decoded, the PNG could not be made
};

// Starts wx's base library and the image handlers; returns a handle for
// quorvel_thumbnail_stop, or null when the decoders are not all there.
void* quorvel_thumbnail_start();
void quorvel_thumbnail_stop(void* handle);

// Decodes the picture in `bytes` (JPEG, PNG, TIFF, GIF or BMP) and makes its
// thumbnail, scaled into 160 x 120, as a PNG in memory: *png (to be given
// back with quorvel_thumbnail_free) and *pngSize. *width and *height are the
// picture's own size in pixels.
int quorvel_thumbnail_png(const unsigned char* bytes, size_t size, unsigned char** png, size_t* pngSize,
                          int* width, int* height);
void quorvel_thumbnail_free(unsigned char* png);
}

// The names the loader looks up.
inline constexpr char kThumbnailModuleFile[] = "quorvel-thumbnails.so";
