// The out-of-memory exception of the lower layers: a std::bad_alloc with a text.
#pragma once

#include <new>

class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};
