/*
 * Joins the names and versions of libblkid, libewf and the JPEG library into one line, the first
 * two asked at run time, the last fixed at compile time.
 */
#include "scan/library_versions.h"

#include <blkid/blkid.h>
#include <libewf.h>

#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>

// jconfig.h names libjpeg-turbo's version as bare words (2.1.5).
#define QUORVEL_WORDS_TEXT(words) #words
// The extra step expands the macro before # turns it into text; applied directly, # would give the
// macro's name.
#define QUORVEL_MACRO_TEXT(macro) QUORVEL_WORDS_TEXT(macro)

std::string LibraryVersions() {
  const char* blkidVersion = nullptr;
  blkid_get_library_version(&blkidVersion, nullptr);
  std::string text = std::string("libblkid ") + (blkidVersion ? blkidVersion : "?");
  const char* ewfVersion = libewf_get_version();
  text += std::string(", libewf ") + (ewfVersion ? ewfVersion : "?");
#ifdef LIBJPEG_TURBO_VERSION
  text += ", libjpeg-turbo " QUORVEL_MACRO_TEXT(LIBJPEG_TURBO_VERSION);
#else
  text += ", libjpeg " QUORVEL_MACRO_TEXT(JPEG_LIB_VERSION);
#endif
  return text;
}
