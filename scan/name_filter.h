// The two filters of a scan: the user's wildcard pattern, turned into an
// extended, case-insensitive regular expression, and the test for files in
// temporary locations.
#pragma once

#include <regex.h>

#include <optional>
#include <string>
#include <string_view>

// The expression buffer of the pattern conversion holds 380 bytes with its NUL:
// a pattern whose expression is longer than 379 bytes is invalid.
constexpr size_t kRegexBufferSize = 380;

// A compiled name pattern (regcomp with REG_EXTENDED | REG_ICASE). Owns its
// regex_t: compiling again releases the previous expression, and so does the
// destructor.
class NamePattern {
 public:
  NamePattern() = default;
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  // Converts `pattern` (WildcardToRegex) and compiles it, replacing what was
  // compiled before. False when the pattern does not convert or the expression
  // does not compile; the pattern then holds nothing.
  bool Compile(std::string_view pattern);
  // Releases the compiled expression.
  void Clear();
  bool IsCompiled() const { return compiled_; }
  // The compiled expression; only valid while IsCompiled().
  const regex_t* Get() const { return compiled_ ? &regex_ : nullptr; }

 private:
  regex_t regex_{};
  bool compiled_ = false;
};

// The pattern as an extended regular expression: '*' (any run of characters)
// becomes ".*", '?' (one character) becomes ".", '.' becomes "\.", '\' becomes
// "\\", every other character stands for itself (so '+', '[', '(' ... keep
// their regular-expression meaning); "$" is appended unless the expression
// ends in '*'. The expression is not anchored at the start. Characters are
// taken as their UTF-8 bytes; matching counts characters, not bytes. std::nullopt when the expression
// would not fit kRegexBufferSize bytes with its NUL.
std::optional<std::string> WildcardToRegex(std::string_view pattern);

// True for "", "*" and "*.*": the pattern means every file and no matching is done.
bool PatternMatchesAll(std::string_view pattern);

// The choose-drive dialog's check of its pattern: converts and compiles it into a
// scratch expression. On failure shows string 133 "File search pattern is
// invalid.  Re-enter, or select 'all files'" with caption string 134 "Error"
// (foreground) and returns false; the dialog then stays open.
bool ValidateFilePattern(std::string_view pattern);

// True when `name` (UTF-8) matches the compiled pattern. A pattern that holds
// nothing matches nothing.
bool MatchNamePattern(std::string_view name, const NamePattern& namePattern);

// True when a file lies in a temporary location or carries a temporary name
// (the TEMP, TMP, browser-cache, spooler, installer folders; *.TMP, DESKTOP.INI
// and the like), ignoring case. `directory` is the found file's directory
// ("C:\...\", with or without the closing '\'); both texts are UTF-8.
bool IsTemporaryLocation(std::string_view directory, std::string_view name);
