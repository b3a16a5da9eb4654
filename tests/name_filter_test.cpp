// The wildcard pattern as a regular expression, matching names against it,
// the dialog's check of a pattern, and the temporary-location test.
#include <gtest/gtest.h>

#include <string>

#include "scan/name_filter.h"
#include "ui/scripted_ui.h"

namespace {

// A pattern without a final star gets '$', so it is tied to the end of the name, while a final
// star becomes ".*" with no '$'. No '^' is put in front, so a match may begin anywhere. Dots and
// backslashes are escaped, but parentheses, bars and plus signs pass through unchanged and keep
// their regex meaning.
TEST(WildcardToRegex, ConvertsByTheRule) {
  const struct {
    const char* pattern;
    const char* expression;
  } cases[] = {
      {"*.JPG", ".*\\.JPG$"},   {"report", "report$"}, {"report*", "report.*"}, {"a?c", "a.c$"},
      {"", "$"},                {"*", ".*"},           {"*.*", ".*\\..*"},      {"dir\\x", "dir\\\\x$"},
      {"(a|b)+", "(a|b)+$"},    {"caf\xC3\xA9", "caf\xC3\xA9$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::optional<std::string> expression = WildcardToRegex(c.pattern);
    // Stops the test here, because the next line dereferences the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(expression.has_value());
    EXPECT_EQ(*expression, c.expression);
  }
}

TEST(WildcardToRegex, RejectsWhatDoesNotFitTheBuffer) {
  // 379 bytes with the NUL make 380: the largest expression that fits.
  EXPECT_TRUE(WildcardToRegex(std::string(378, 'a')).has_value());   // 378 + '$'
  EXPECT_FALSE(WildcardToRegex(std::string(379, 'a')).has_value());  // 379 + '$'
  // Each star takes two bytes and a final star adds no '$', so 189 stars give 378 bytes, 379 with
  // the NUL.
  EXPECT_TRUE(WildcardToRegex(std::string(189, '*')).has_value());   // 378 bytes
  // One star more gives 380 bytes, and the NUL makes 381, one over the limit.
  EXPECT_FALSE(WildcardToRegex(std::string(190, '*')).has_value());  // 380 bytes
  // Each dot doubles when escaped, and a pattern far over the limit must be refused, not cut
  // short.
  EXPECT_FALSE(WildcardToRegex(std::string(100000, '.')).has_value());
}

// The search is loose at the front and tight at the end: "report" finds "annual report" but not
// "report.doc", which needs "report*".
TEST(MatchNamePattern, MatchesAsTheUserMeantIt) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.JPG", "holiday.jpg", true},
      {"*.JPG", "a.b.JPG", true},
      {"*.JPG", "jpg.txt", false},
      {"*.JPG", "xjpg", false},  // the dot is a dot
      {"report", "annual report", true},
      {"report", "REPORT", true},
      {"report", "report.doc", false},
      {"report*", "my report.doc", true},
      {"report*", "repor", false},
      // '?' is one character, '*' any run of them.
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "xyzc", false},
      {"a?c", "abd", false},
      {"IMG_????.JPG", "IMG_0042.JPG", true},
      {"IMG_????.JPG", "img_0042.jpg", true},
      {"IMG_????.JPG", "IMG_042.JPG", false},
      {"IMG_????.JPG", "IMG_00042.JPG", false},
      {"?.jpg", "?.jpg", true},
      {"?hart.png", "?hart.png", true},
      {"?llo.txt", "llo.txt", false},
      {"caf?", "caf\xC3\xA9", true},  // one character of two bytes
      {"caf??", "caf\xC3\xA9", false},
      {"?", "\xE6\x97\xA5", true},
      {"??", "\xE6\x97\xA5", false},
      {"\xC3\xA9t\xC3\xA9*", "\xC3\x89T\xC3\x89.doc", true},  // case beyond ASCII
      {"*EPORT.DOC", "?EPORT.DOC", true},
      {"*.doc", "Report for May.DOC", true},
      {"*.doc", "Report for May.DOC (MFT not marked unused) ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    NamePattern pattern;
    // Must stop on failure: a pattern that is not compiled matches nothing, so the rows expecting
    // false would pass without testing anything.
    ASSERT_TRUE(pattern.Compile(c.pattern));
    EXPECT_EQ(MatchNamePattern(c.name, pattern), c.matches);
  }
}

// The steps share one object and depend on their order, since each Compile must wipe out what the
// one before it left.
TEST(MatchNamePattern, CompilingAgainReplacesThePattern) {
  NamePattern pattern;
  EXPECT_FALSE(MatchNamePattern("a.jpg", pattern));  // nothing compiled
  ASSERT_TRUE(pattern.Compile("*.jpg"));
  EXPECT_TRUE(MatchNamePattern("a.jpg", pattern));
  ASSERT_TRUE(pattern.Compile("*.png"));
  EXPECT_FALSE(MatchNamePattern("a.jpg", pattern));
  EXPECT_TRUE(MatchNamePattern("a.PNG", pattern));
  // The parenthesis reaches the regex unescaped as an unclosed group. The failed Compile also
  // drops "*.png", so "a.PNG", which matched just above, no longer does.
  EXPECT_FALSE(pattern.Compile("("));
  EXPECT_FALSE(pattern.IsCompiled());
  EXPECT_FALSE(MatchNamePattern("a.PNG", pattern));
}

TEST(ValidateFilePattern, RefusesBadPatternsWithTheDialogMessage) {
  const struct {
    // A std::string, not a pointer, because some rows build their text: 200 stars would need 400
    // bytes and are refused, while 200 letters need 201 and fit.
    std::string pattern;
    bool valid;
  } cases[] = {
      {"(", false},
      {"[", false},
      {"?EPORT.DOC", true},  // a lost first letter
      {"IMG_????.JPG", true},
      {std::string(200, '*'), false},  // the expression would not fit
      {std::string(200, 'r'), true},
      {"*", true},
      {"*.*", true},
      {"", true},
      {"*.jpg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // A new one for each row, made before the check runs, so the count of boxes below belongs to
    // this pattern alone.
    ScriptedInterface ui;
    EXPECT_EQ(ValidateFilePattern(c.pattern), c.valid);
    if (c.valid) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      // Ends the test when no box was shown, as the lines below index the first one.
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, "File search pattern is invalid.  Re-enter, or select 'all files'");
      EXPECT_EQ(ui.boxes[0].caption, "Error");
      // The style is a set of bits, so this tests one flag and leaves the others open.
      EXPECT_TRUE(ui.boxes[0].style & MB_SETFOREGROUND);
    }
  }
}

// The text itself is compared, not what it would match: "**" would fit any name yet is not
// counted, and a blank is not trimmed to the empty pattern. As an expression "*.*" needs a dot in
// the name, but here it means all files.
TEST(PatternMatchesAll, OnlyTheThreeAllFilesPatterns) {
  EXPECT_TRUE(PatternMatchesAll(""));
  EXPECT_TRUE(PatternMatchesAll("*"));
  EXPECT_TRUE(PatternMatchesAll("*.*"));
  EXPECT_FALSE(PatternMatchesAll("**"));
  EXPECT_FALSE(PatternMatchesAll("*.jpg"));
  EXPECT_FALSE(PatternMatchesAll(" "));
}

// Either the folder or the name is enough. Folder names must fit whole, so "tmp" counts and
// "tmpfiles" does not, and the MSI folder counts at the root of a drive but not below "DATA". Case
// is ignored, and a '?' may stand for a lost first letter.
TEST(IsTemporaryLocation, FoldersAndNames) {
  const struct {
    const char* dir;
    const char* name;
    bool temporary;
  } cases[] = {
      {"C:\\Documents and Settings\\Joe\\Local Settings\\Temp\\", "letter.doc", true},
      {"C:\\Documents and Settings\\Joe\\Local Settings\\Temp", "letter.doc", true},  // '\' added
      {"c:\\documents and settings\\joe\\local settings\\temp\\", "letter.doc", true},
      {"D:\\tmp\\", "a.txt", true},
      {"D:\\tmpfiles\\", "a.txt", false},
      {"D:\\Templates\\", "a.txt", false},
      {"C:\\Documents and Settings\\Joe\\Local Settings\\Temporary Internet Files\\Content.IE5\\X1\\",
       "page.htm", true},
      {"C:\\WINDOWS\\system32\\spool\\PRINTERS\\", "00002.SPL", true},
      {"C:\\System Volume Information\\_restore\\", "RP1.cab", true},
      {"C:\\WINNT\\system32\\dllcache\\", "shell32.dll", true},
      {"C:\\WINDOWS\\Prefetch\\", "CMD.EXE-087B4001.pf", true},
      {"C:\\Config.Msi\\", "1a2b.rbf", true},
      {"C:\\Program Files\\_ISTMP0.DIR\\", "setup.ins", true},
      {"C:\\Program Files\\_istmp1.dir\\", "setup.ins", true},
      {"C:\\WINDOWS\\msdownld.tmp\\", "AS1.tmp2", true},
      {"C:\\Program Files\\Netscape\\Users\\default\\Cache\\", "M0ABCD.gif", true},
      {"C:\\MSI3F2A.TMP\\", "data.cab", true},
      {"C:\\?SI3F2A.TMP\\", "data.cab", true},
      {"C:\\msi3f2a.tmp", "data.cab", true},
      {"D:\\DATA\\MSI3F2A.TMP\\", "data.cab", false},
      {"C:\\MSI\\", "data.cab", false},
      {"D:\\docs\\", "~WRL0003.tmp", true},
      {"D:\\docs\\", "FFASTUN.FFX", true},
      {"D:\\docs\\", "?FASTUN.FFO", true},
      {"D:\\docs\\", "FASTUN.FFX", false},
      {"D:\\docs\\", "desktop.ini", true},
      {"D:\\docs\\", "?ESKTOP.INI", true},
      {"D:\\docs\\", "mydesktop.ini", false},
      {"D:\\docs\\", "index!~IE5.~!~", true},
      {"D:\\docs\\", "report.doc", false},
      {"D:\\docs\\", "tmp", false},
      {"D:\\docs\\", "", false},
      {"", "", false},
      {"D:\\", ".TMP", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " | " + c.name);
    EXPECT_EQ(IsTemporaryLocation(c.dir, c.name), c.temporary);
  }
}

TEST(IsTemporaryLocation, CountsCharactersNotBytes) {
  // "é" is two bytes: the installer folder's letters are still characters 4 to 6.
  EXPECT_TRUE(IsTemporaryLocation("\xC3\xA9:\\MSI3F2A.TMP\\", "x"));
  // Here the two-byte character lies inside the folder's name, between "MSI" and ".TMP".
  EXPECT_TRUE(IsTemporaryLocation("C:\\MSI\xC3\xA9.TMP\\", "x"));
  // The name needs one character before "FASTUN", and this one fills that place with two bytes.
  // The literal is split because 'F' and 'A' are hex digits and would otherwise be read as part of
  // the \xA9 escape.
  EXPECT_TRUE(IsTemporaryLocation("D:\\", "\xC3\xA9" "FASTUN.FFX"));
}

}  // namespace
