// One line of a JSON list read back: a JSON object whose members are
// strings, numbers, true, false or null. A saved list is outside input (it
// may have been edited by hand, or made to harm), so the reader checks the
// whole grammar, bounds its depth and length, and refuses rather than
// guesses: a member named twice, bytes after the object, a string that is
// not valid UTF-8 after its escapes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct JsonValue {
  enum class Kind { Null, False, True, Number, String, Nested };
  Kind kind = Kind::Null;
  // A string's text (escapes undone, UTF-8) or a number's literal as written;
  // empty for the others. A nested object or array is checked, not kept.
  std::string text;
};

struct JsonObject {
  std::map<std::string, JsonValue, std::less<>> members;
  // The member `key`, or null when the object has none.
  const JsonValue* Find(std::string_view key) const;
};

// The longest line and the deepest nesting the reader takes.
constexpr size_t kMaxJsonLine = 1u << 20;
constexpr int kMaxJsonDepth = 16;

// Parses `text` (one object, surrounding white space allowed). On a fault
// returns nothing and sets *error to what was wrong and at which byte.
std::optional<JsonObject> ParseJsonObject(std::string_view text, std::string* error);
