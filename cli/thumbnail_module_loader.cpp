/*
 * Looks for a shared library in two places relative to the executable, resolves its four C
 * functions and starts its decoders. MakePng calls through the resolved pointers without testing
 * them, so Load must have returned true first. The handle that start returns is held until the
 * destructor passes it to stop.
 */
#include "cli/thumbnail_module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "thumbnail/thumbnail_module.h"

namespace {

// The directory of the running program.
std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the returned length bounds the string.
  const std::string program(path, static_cast<size_t>(n));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

template <class Function>
bool Find(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (!function) error = std::string("the thumbnail module lacks ") + name;
  return function != nullptr;
}

}  // namespace

ThumbnailModule::~ThumbnailModule() {
  // The module stays loaded: wx's own exit code may still run from it.
  if (decoders_ && stop_) stop_(decoders_);
}

bool ThumbnailModule::Load(std::string& error) {
  const std::string directory = ProgramDirectory();
  if (directory.empty()) {
    error = "the program's own directory is unknown";
    return false;
  }
  for (const std::string& place : {directory + "/" + kThumbnailModuleFile,
                                   directory + "/../lib/quorvel/" + kThumbnailModuleFile}) {
    // Only a missing file moves the search on; one that exists but fails to load ends it, so its
    // own reason gets reported.
    if (::access(place.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, not at its first call during a scan.
    library_ = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
      const char* reason = ::dlerror();
      error = reason ? reason : place + ": cannot be loaded";
      return false;
    }
    break;
  }
  if (!library_) {
    error = std::string("no ") + kThumbnailModuleFile + " beside the program (built without wxWidgets?)";
    return false;
  }
  void* (*start)() = nullptr;
  // All four are resolved before start runs, so decoders never run without a way to stop them.
  if (!Find(library_, "quorvel_thumbnail_start", start, error) || !Find(library_, "quorvel_thumbnail_stop", stop_, error) ||
      !Find(library_, "quorvel_thumbnail_png", png_, error) || !Find(library_, "quorvel_thumbnail_free", free_, error))
    return false;
  decoders_ = start();
  if (!decoders_) {
    error = "the image decoders could not be started";
    return false;
  }
  return true;
}

ThumbnailModule::Png ThumbnailModule::MakePng(const unsigned char* bytes, size_t size) const {
  Png made;
  unsigned char* png = nullptr;
  size_t pngSize = 0;
  made.status = png_(bytes, size, &png, &pngSize, &made.width, &made.height);
  if (png) {
    made.bytes.assign(png, png + pngSize);
    // The module allocated the buffer, so its own function must release it, once the bytes are
    // copied.
    free_(png);
  }
  return made;
}
