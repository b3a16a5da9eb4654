// Counting and cutting UTF-8 text by characters, and ASCII case folding: the
// found-file list and the filters compare names by characters, as the volume
// stored them, while the program keeps them as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a byte that continues a multi-byte UTF-8 sequence.
constexpr bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The number of characters (sequence starts) in `text`.
inline size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += IsUtf8Continuation(c) ? 0 : 1;
  return n;
}

// The last `count` characters of `text` (all of it when it has fewer).
inline std::string_view Utf8Tail(std::string_view text, size_t count) {
  size_t pos = text.size();
  while (count > 0 && pos > 0) {
    --pos;
    if (!IsUtf8Continuation(static_cast<unsigned char>(text[pos]))) --count;
  }
  return text.substr(pos);
}

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal ignoring the case of ASCII letters.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

inline std::string AsciiUpperCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}
