/*
 * Compares the folder part of a returned path with the folder shown, and rebuilds the path only
 * when a '~' name landed elsewhere: "/home/u/~a.png" with "/pics/" shown becomes "/pics/~a.png".
 */
#include "ui/dialog_path.h"

namespace {

// Stops at one character so that the root "/" survives.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string PathTheDialogShowed(const std::string& returned, const std::string& shownFolder) {
  const size_t slash = returned.rfind('/');
  if (slash == std::string::npos || shownFolder.empty()) return returned;
  const std::string name = returned.substr(slash + 1);
  if (name.empty() || name[0] != '~') return returned;
  const std::string folder = WithoutTrailingSlashes(shownFolder);
  const std::string returnedFolder = slash == 0 ? "/" : returned.substr(0, slash);
  // Inside the folder shown (or below it, for a typed "sub/~x"): as returned.
  if (returnedFolder == folder) return returned;
  // The closing slash keeps "/pics2" from passing as a folder below "/pics"; the root already ends
  // in one.
  const std::string prefix = folder == "/" ? folder : folder + "/";
  if (returnedFolder.compare(0, prefix.size(), prefix) == 0) return returned;
  return prefix + name;
}
