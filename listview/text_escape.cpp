/*
 * Makes control characters and malformed UTF-8 visible in text, either as \xHH bytes or as JSON
 * escapes. Both routes walk the text the same way: SequenceLength checks the sequence at the
 * current byte, CodePoint decodes it, and IsControl helps decide whether it is escaped or copied
 * whole. A byte that starts no valid sequence is handled alone and the walk resumes at the next
 * byte, so one bad byte cannot swallow the good text after it.
 */
#include "listview/text_escape.h"

#include <cstdint>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// False past the end of s, so a sequence cut off by the end of the text counts as invalid.
bool IsContinuation(std::string_view s, size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
  if (i >= s.size()) return false;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  return c >= low && c <= high;
}

// The length of the valid UTF-8 sequence that starts at s[i] (1 to 4), or 0
// when the byte there does not start one (overlong forms, surrogates and
// code points past U+10FFFF are not valid).
size_t SequenceLength(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return IsContinuation(s, i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // E0 followed by less than A0 would be overlong, and ED followed by more than 9F a surrogate:
    // ED A0 80 would be U+D800.
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return IsContinuation(s, i + 1, low, high) && IsContinuation(s, i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return IsContinuation(s, i + 1, low, high) && IsContinuation(s, i + 2) && IsContinuation(s, i + 3) ? 4 : 0;
  }
  return 0;
}

// The code point of a valid sequence of `length` bytes at s[i].
uint32_t CodePoint(std::string_view s, size_t i, size_t length) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  if (length == 1) return lead;
  // The mask drops the length bits of the lead byte: for C2 9B, C2 & 1F is 2, and 2 << 6 | 1B
  // gives U+009B.
  uint32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) value = value << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return value;
}

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void AppendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string EscapeBytes(std::string_view text, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      AppendByteEscape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const uint32_t c = CodePoint(text, i, length);
    if (IsControl(c) && !(keepLayout && (c == '\n' || c == '\t'))) {
      for (size_t k = 0; k < length; ++k) AppendByteEscape(out, static_cast<unsigned char>(text[i + k]));
    } else if (c == '\\' && !keepLayout && i + 3 < text.size() && text[i + 1] == 'x' && IsHexDigit(text[i + 2]) &&
               IsHexDigit(text[i + 3])) {
      // Only the backslash is replaced; the x and the digits follow as plain text, so the data
      // \x41 comes out as \x5cx41 and cannot be mistaken for an escaped byte.
      AppendByteEscape(out, '\\');
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string EscapeListField(std::string_view text) { return EscapeBytes(text, false); }

std::string EscapeForTerminal(std::string_view text) { return EscapeBytes(text, true); }

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// The text must not view `out` itself, since appending can move the string's storage.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // A run of printable ASCII that needs no escape goes in at once.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    // Only a quote, a backslash, a control character or a byte from 0x80 up gets this far, and
    // each path below moves i forward.
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const uint32_t c = CodePoint(text, i, length);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (IsControl(c)) {
          // IsControl accepts nothing above 0x9F, so two hex digits after the 00 are enough.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out += '"';
}
