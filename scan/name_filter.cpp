// The user's wildcard pattern as a regular expression, name matching, and the
// temporary-location test.
#include "scan/name_filter.h"

#include <locale.h>

#include <array>
#include <vector>

#include "resources/strings.h"
#include "base/utf8_chars.h"
#include "ui/user_interface.h"

NamePattern::~NamePattern() { Clear(); }

void NamePattern::Clear() {
  if (compiled_) regfree(&regex_);
  compiled_ = false;
}

namespace {

// Names are UTF-8 whatever the user's locale: the expression is compiled and
// run in a UTF-8 locale of this thread, so that '.' is one character ("?"
// matches "\xC3\xA9" as one) and case is ignored beyond ASCII.
class Utf8Matching {
 public:
  Utf8Matching() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Matching() {
    if (previous_) uselocale(previous_);
  }
  Utf8Matching(const Utf8Matching&) = delete;
  Utf8Matching& operator=(const Utf8Matching&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace

bool NamePattern::Compile(std::string_view pattern) {
  Clear();
  std::optional<std::string> expression = WildcardToRegex(pattern);
  if (!expression) return false;
  Utf8Matching utf8;
  compiled_ = regcomp(&regex_, expression->c_str(), REG_EXTENDED | REG_ICASE) == 0;
  return compiled_;
}

std::optional<std::string> WildcardToRegex(std::string_view pattern) {
  std::string expression;
  for (char c : pattern) {
    switch (c) {
      case '*':
        expression += ".*";
        break;
      case '.':
        expression += "\\.";
        break;
      case '\\':
        expression += "\\\\";
        break;
      case '?':  // one character, as in every wildcard
        expression += '.';
        break;
      default:
        expression += c;
        break;
    }
    if (expression.size() >= kRegexBufferSize) return std::nullopt;
  }
  if (expression.empty() || expression.back() != '*') expression += '$';
  if (expression.size() + 1 > kRegexBufferSize) return std::nullopt;
  return expression;
}

bool PatternMatchesAll(std::string_view pattern) { return pattern.empty() || pattern == "*" || pattern == "*.*"; }

bool ValidateFilePattern(std::string_view pattern) {
  NamePattern scratch;
  if (scratch.Compile(pattern)) return true;
  UI().MessageBox(IDS_PATTERN_INVALID, LoadString(IDS_PATTERN_INVALID), LoadString(IDS_ERROR_CAPTION), MB_OK | MB_SETFOREGROUND);
  return false;
}

bool MatchNamePattern(std::string_view name, const NamePattern& namePattern) {
  if (!namePattern.IsCompiled()) return false;
  const std::string text(name);  // regexec needs the NUL
  Utf8Matching utf8;
  return regexec(namePattern.Get(), text.c_str(), 0, nullptr, 0) == 0;
}

namespace {

// Upper case, because the path is upper-cased before the search, and enclosed in '\' on both sides
// so that only whole folder names match.
constexpr std::array<std::string_view, 13> kTemporaryFolders = {
    "\\TEMP\\",
    "\\TMP\\",
    "\\TEMPORARY INTERNET FILES\\",
    "\\SYSTEM32\\SPOOL\\PRINTERS\\",
    "\\SYSTEM VOLUME INFORMATION\\",
    "\\SYSTEM32\\DLLCACHE\\",
    "\\WINDOWS\\PREFETCH\\",
    "\\CONFIG.MSI\\",
    "\\CONTENT.IE5\\",
    "\\_ISTMP0.DIR\\",
    "\\_ISTMP1.DIR\\",
    "\\MSDOWNLD.TMP\\",
    "\\NETSCAPE\\USERS\\DEFAULT\\CACHE\\",
};

// A text cut into characters, so that positions count characters as the
// volume stored them; every character is one UTF-8 sequence.
class CharText {
 public:
  explicit CharText(std::string_view text) : text_(text) {
    // A character starts at each byte that is not a continuation byte, so a multibyte letter
    // counts once.
    for (size_t i = 0; i < text.size(); ++i)
      if (!IsUtf8Continuation(static_cast<unsigned char>(text[i]))) starts_.push_back(i);
  }
  size_t Length() const { return starts_.size(); }
  // Character `index` (0-based) as its bytes.
  std::string_view At(size_t index) const {
    const size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
    return text_.substr(starts_[index], end - starts_[index]);
  }
  // True when the characters from `index` on begin with the ASCII text `ascii`.
  bool HasAt(size_t index, std::string_view ascii) const {
    // The index is tested first, since Length() - index would wrap around for an index past the
    // end.
    if (index > Length() || ascii.size() > Length() - index) return false;
    for (size_t i = 0; i < ascii.size(); ++i)
      if (At(index + i) != ascii.substr(i, 1)) return false;
    return true;
  }
  bool EndsWith(std::string_view ascii) const {
    return ascii.size() <= Length() && HasAt(Length() - ascii.size(), ascii);
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

}  // namespace

bool IsTemporaryLocation(std::string_view directory, std::string_view name) {
  std::string dir = AsciiUpperCopy(directory);
  // Without the closing '\' a file directly in "D:\Temp" would miss the folder "\TEMP\".
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  const std::string upperName = AsciiUpperCopy(name);

  for (std::string_view folder : kTemporaryFolders)
    if (dir.find(folder) != std::string::npos) return true;

  // An installer folder in the root of the volume ("C:\MSI3F2A.TMP\"), also with
  // a lost first letter ("C:\?SI3F2A.TMP\").
  const CharText d(dir);
  if (d.Length() > 9 && d.EndsWith(".TMP\\") && (d.HasAt(3, "MSI") || d.HasAt(3, "?SI"))) return true;

  const CharText n(upperName);
  if (n.EndsWith(".TMP")) return true;
  // Starting at character 1 leaves the first one free, lost or not; ".FF" must be followed by
  // exactly one more character, as in "_FASTUN1.FFX".
  if (n.HasAt(1, "FASTUN") && n.Length() >= 4 && n.HasAt(n.Length() - 4, ".FF")) return true;
  if (upperName == "DESKTOP.INI" || upperName == "?ESKTOP.INI") return true;
  if (n.EndsWith("!~IE5.~!~")) return true;
  return false;
}
