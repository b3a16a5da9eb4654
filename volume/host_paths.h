// Small readers of this machine's files that the drive table and the source
// checks share: the first line of a sysfs or udev file, and a path with its
// links resolved.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

// The first line of a small text file, without its line end; nullopt when it cannot be read.
inline std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// `path` with every link and "." or ".." resolved; `path` itself when it cannot be.
inline std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}
