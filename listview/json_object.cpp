/*
 * Reads one JSON object from a line by recursive descent, in a single forward pass. Object keeps
 * the outermost members in a map, while Nested walks deeper objects and arrays through Value only
 * to check them. The methods share the cursor at_ and the message error_, so their calls must
 * follow the order of the text. A reported fault ends the whole parse, and the earliest message is
 * the one ParseJsonObject hands out.
 */
#include "listview/json_object.h"

#include <cstdint>

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonObject> Object() {
    if (text_.size() > kMaxJsonLine) return Fail("a line longer than 1 MiB");
    SkipSpace();
    if (!Take('{')) return Fail("expected '{'");
    JsonObject object;
    SkipSpace();
    if (!Take('}')) {
      for (;;) {
        SkipSpace();
        std::string key;
        // String leaves no message when the opening quote is absent, so this one fills in; for a
        // fault inside the name, String's own message stays.
        if (!String(&key)) return Fail("expected a member name");
        SkipSpace();
        if (!Take(':')) return Fail("expected ':'");
        JsonValue value;
        if (!Value(&value, 1)) return std::nullopt;
        if (!object.members.emplace(std::move(key), std::move(value)).second) return Fail("a member named twice");
        SkipSpace();
        if (Take('}')) break;
        if (!Take(',')) return Fail("expected ',' or '}'");
      }
    }
    SkipSpace();
    if (at_ != text_.size()) return Fail("bytes after the object");
    return object;
  }

  const std::string& error() const { return error_; }

 private:
  // The first fault found, where it was found.
  std::nullopt_t Fail(const char* what) {
    SetError(what);
    return std::nullopt;
  }
  bool SetError(const char* what) {
    // An empty error_ means no fault yet, so a caller may add its broader message without hiding
    // the precise one. at_ counts from 0, the message from 1.
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(at_ + 1);
    return false;
  }

  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    // substr cuts short at the end of the text, so a truncated word simply fails to match. What
    // follows a matched word is left to the caller: in "nullx" the x fails as neither a comma nor
    // a close.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Value(JsonValue* value, int depth) {
    SkipSpace();
    if (at_ >= text_.size()) return SetError("expected a value");
    const char c = text_[at_];
    if (c == '"') {
      value->kind = JsonValue::Kind::String;
      return String(&value->text);
    }
    if (c == '{' || c == '[') {
      value->kind = JsonValue::Kind::Nested;
      return Nested(depth + 1);
    }
    if (Word("null")) return value->kind = JsonValue::Kind::Null, true;
    if (Word("true")) return value->kind = JsonValue::Kind::True, true;
    if (Word("false")) return value->kind = JsonValue::Kind::False, true;
    value->kind = JsonValue::Kind::Number;
    return Number(&value->text);
  }

  // A nested object or array, checked and passed over.
  bool Nested(int depth) {
    // Bounds the mutual recursion with Value, and so the stack it uses. The outermost object is
    // level 1, so a container at level 16 passes and one at level 17 is refused.
    if (depth > kMaxJsonDepth) return SetError("nested too deep");
    const char open = text_[at_++];
    const char close = open == '{' ? '}' : ']';
    SkipSpace();
    if (Take(close)) return true;
    for (;;) {
      SkipSpace();
      if (open == '{') {
        std::string key;
        if (!String(&key)) return SetError("expected a member name");
        SkipSpace();
        if (!Take(':')) return SetError("expected ':'");
      }
      JsonValue ignored;
      if (!Value(&ignored, depth)) return false;
      SkipSpace();
      if (Take(close)) return true;
      if (!Take(',')) return SetError("expected ',' or the end of a nested value");
    }
  }

  // JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool Number(std::string* out) {
    const size_t start = at_;
    auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    Take('-');
    // A leading 0 ends the integer part. In "01" the 1 is left unread, and the caller refuses it
    // where it expects a comma or a close.
    if (Take('0')) {
    } else if (!digits()) {
      return SetError("expected a value");
    }
    if (Take('.') && !digits()) return SetError("a number without digits after '.'");
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (!Take('+')) Take('-');
      if (!digits()) return SetError("a number without digits in its exponent");
    }
    out->assign(text_.substr(start, at_ - start));
    return true;
  }

  bool Hex4(uint32_t* value) {
    if (text_.size() - at_ < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    *value = v;
    return true;
  }

  static void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // The length of the UTF-8 sequence at `at_` (1 to 4), or 0 when it is not one.
  size_t Utf8Length() const {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text_[at_ + k]); };
    const unsigned char b0 = byte(0);
    size_t length;
    uint32_t min;
    if (b0 < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and F5 upward would pass U+10FFFF, so none of
    // them is a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, min = 0x10000;
    else return 0;
    if (text_.size() - at_ < length) return 0;
    // Keeps the lead byte's payload bits: the mask is 1F for length 2, 0F for 3 and 07 for 4.
    uint32_t c = b0 & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((byte(k) & 0xC0) != 0x80) return 0;
      c = c << 6 | (byte(k) & 0x3F);
    }
    // min turns away overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to the
    // surrogate D800 and is refused too.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
  }

  // Replaces *out. Without an opening quote it returns false, moves nothing and sets no message;
  // its other failures set one.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    out->clear();
    for (;;) {
      if (at_ >= text_.size()) return SetError("a string without its closing quote");
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return SetError("a control character inside a string");
      if (c != '\\') {
        const size_t length = Utf8Length();
        if (length == 0) return SetError("a string that is not UTF-8");
        out->append(text_.substr(at_, length));
        at_ += length;
        continue;
      }
      ++at_;
      if (at_ >= text_.size()) return SetError("a string without its closing quote");
      const char e = text_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t unit;
          if (!Hex4(&unit)) return SetError("a \\u escape without four hex digits");
          if (unit >= 0xDC00 && unit <= 0xDFFF) return SetError("a lone low surrogate");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low;
            if (!Word("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
              return SetError("a high surrogate without its low half");
            // Joins the halves, ten bits from each: D83D DE00 gives 10000 + F400 + 200 = 1F600 in
            // hex.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, unit);
          break;
        }
        default:
          return SetError("an unknown escape in a string");
      }
    }
  }

  // A view, not a copy: the caller's text must outlive the parser.
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonObject::Find(std::string_view key) const {
  const auto found = members.find(key);
  // The pointer leads into the map and holds only while the object lives and keeps that member.
  return found == members.end() ? nullptr : &found->second;
}

std::optional<JsonObject> ParseJsonObject(std::string_view text, std::string* error) {
  Parser parser(text);
  std::optional<JsonObject> object = parser.Object();
  if (!object && error) *error = parser.error();
  return object;
}
