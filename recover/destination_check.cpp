#include "recover/destination_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string PrepareDestinationDirectory(const std::string& directory) {
  const std::string path = directory.empty() ? std::string(".") : directory;
  // Every prefix that ends before a '/' (and the whole path) is one level.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string level = path.substr(0, i);
    if (level.back() == '/') continue;  // a doubled '/'
    ::mkdir(level.c_str(), 0777);       // an existing level is fine; what fails shows below
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::access(path.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::string();
}

std::string DestinationProblemText(const std::string& directory, const std::string& reason) {
  return "The files cannot be recovered into the folder \"" + directory + "\":\n" + reason;
}
