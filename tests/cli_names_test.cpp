// Names holding CR, LF, TAB, ESC and a backslash escape, written into the
// long-name entries of a FAT volume made by mkfs.fat and mtools: the list has
// one line per entry, line N is the entry `recover --entry N` recovers, and no
// control character reaches the terminal.
#include <gtest/gtest.h>

#include "recover_test_support.h"

using namespace recover_test;

namespace {

const std::string kCli = QUORVEL_CLI;

std::vector<std::string> Split(const std::string& text, const std::string& end) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    parts.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return parts;
}

struct Planted {
  std::string made;     // the mixed-case name mtools writes (so it gets a long name)
  std::string hostile;  // the same number of characters written over it
  std::string listed;   // the name field of the saved list
  std::string json;     // the "name" of the JSON output
};

const Planted kPlanted[] = {
    {"Ab1D.Txt", "a\r\nb.txt", "a\\x0d\\x0ab.txt", "\"a\\r\\nb.txt\""},
    {"TabXhere.Txt", "tab\there.txt", "tab\\x09here.txt", "\"tab\\there.txt\""},
    {"EscXXred.Txt", "\x1b[31mred.txt", "\\x1b[31mred.txt", "\"\\u001b[31mred.txt\""},
    {"BackSx41.Txt", "back\\x41.txt", "back\\x5cx41.txt", "\"back\\\\x41.txt\""},
    {"After.Txt", "After.Txt", "After.Txt", "\"After.Txt\""},
};

std::string ContentOf(size_t i) { return "planted file " + std::to_string(i) + "\n" + std::string(700, 'a' + i); }

}  // namespace

TEST(CliNames, ControlCharactersInNamesAreEscapedAndLinesStayEntries) {
  TempDir tmp;
  const std::string image = tmp / "names.img";
  ASSERT_EQ(RunShell("mkfs.fat -F 12 -i 1234abcd -C " + Quote(image) + " 1024 >/dev/null 2>&1").status, 0);
  for (size_t i = 0; i < std::size(kPlanted); ++i) {
    WriteAll(tmp / "src", ContentOf(i));
    ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image) + " " + Quote(tmp / "src") + " ::/" +
                       Quote(kPlanted[i].made))
                  .status,
              0);
  }
  // Write the hostile characters into each long-name entry, then delete the files.
  std::string bytes = ReadAll(image);
  const size_t rootOffset =
      (1 + 2 * (static_cast<unsigned char>(bytes[0x16]) | (static_cast<unsigned char>(bytes[0x17]) << 8))) * 512;
  const size_t charOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (const Planted& p : kPlanted) {
    ASSERT_EQ(p.made.size(), p.hostile.size());
    ASSERT_LE(p.made.size(), std::size(charOffsets));
    bool patched = false;
    for (size_t e = rootOffset; e < rootOffset + 224 * 32 && !patched; e += 32) {
      if (bytes[e + 11] != 0x0F) continue;
      std::string chars;
      for (size_t i = 0; i < p.made.size(); ++i) chars += bytes[e + charOffsets[i]];
      if (chars != p.made) continue;
      for (size_t i = 0; i < p.hostile.size(); ++i) bytes[e + charOffsets[i]] = p.hostile[i];
      patched = true;
    }
    ASSERT_TRUE(patched) << p.made;
  }
  WriteAll(image, bytes);
  for (const Planted& p : kPlanted)
    ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(image) + " ::/" + Quote(p.made)).status, 0);

  CommandResult list = RunShell(Quote(kCli) + " scan " + Quote(image) + " 2>" + Quote(tmp / "err"));
  ASSERT_EQ(list.status, 0) << ReadAll(tmp / "err");
  CommandResult json = RunShell(Quote(kCli) + " scan --format json " + Quote(image) + " 2>>" + Quote(tmp / "err"));
  ASSERT_EQ(json.status, 0);

  // One CR LF line of six fields per entry, one JSON line per entry, and no
  // other control character anywhere.
  ASSERT_EQ(list.output.substr(list.output.size() - 2), "\r\n");
  const std::vector<std::string> rows = Split(list.output, "\r\n");
  const std::vector<std::string> objects = Split(json.output, "\n");
  ASSERT_EQ(rows.size(), std::size(kPlanted)) << list.output;
  ASSERT_EQ(objects.size(), rows.size()) << json.output;
  for (const std::string& row : rows) {
    EXPECT_EQ(Split(row, "\t").size(), 6u) << row;
    for (char c : row) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << row;
  }
  for (const std::string& object : objects)
    for (char c : object) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << object;
  EXPECT_EQ(ReadAll(tmp / "err").find('\x1b'), std::string::npos);

  // Line N names entry N, in both formats; recovering entry N gives its data.
  for (size_t i = 0; i < std::size(kPlanted); ++i) {
    const Planted& p = kPlanted[i];
    SCOPED_TRACE(p.listed);
    int n = -1;
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].substr(0, rows[r].find('\t')) == p.listed) n = static_cast<int>(r);
    ASSERT_GE(n, 0) << list.output;
    EXPECT_EQ(objects[n].rfind("{\"name\":" + p.json + ",", 0), 0u) << objects[n];

    const std::string out = tmp / ("out" + std::to_string(i));
    CommandResult recover = RunShell(Quote(kCli) + " recover --to " + Quote(out) + " --entry " + std::to_string(n) +
                                     " " + Quote(image) + " 2>" + Quote(tmp / "recover-err"));
    EXPECT_EQ(recover.status, 0) << ReadAll(tmp / "recover-err");
    for (char c : recover.output + ReadAll(tmp / "recover-err")) EXPECT_NE(c, '\x1b');
    const std::vector<std::string> recovered = Listing(out);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(ReadAll(out + "/" + recovered[0]), ContentOf(i));
  }
}
