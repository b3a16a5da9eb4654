#include "scan/library_versions.h"

#include <blkid/blkid.h>
#include <libewf.h>

std::string LibraryVersions() {
  const char* blkidVersion = nullptr;
  blkid_get_library_version(&blkidVersion, nullptr);
  std::string text = std::string("libblkid ") + (blkidVersion ? blkidVersion : "?");
  const char* ewfVersion = libewf_get_version();
  text += std::string(", libewf ") + (ewfVersion ? ewfVersion : "?");
  return text;
}
