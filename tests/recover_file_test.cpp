// The output side of a recovery: creating new files and directories on this
// machine, the name[n] counter, safe names from hostile volumes, times and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recover/recovery_file.h"
#include "recover/unique_names.h"
#include "ui/scripted_ui.h"
#include "volume/checks.h"
#include "base/filetime.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "recover-file-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Creates, writes `content` and closes one recovery file; returns its path ("" on failure).
std::string Recover(const std::string& dir, const std::string& name, const std::string& content,
                    bool makeUnique = true, uint32_t attributes = 0, const FILETIME* time = nullptr,
                    UniqueNames* names = nullptr) {
  RecoveryFile file;
  if (!CreateRecoveryFile(file, dir, name, attributes, time, makeUnique, names)) return "";
  EXPECT_TRUE(file.Write(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
  std::string path = file.Path();
  EXPECT_TRUE(file.Close());
  return path;
}

}  // namespace

TEST(RecoveryNames, CounterGoesBeforeTheExtension) {
  struct Case {
    const char* name;
    int n;
    const char* expected;
  } cases[] = {
      {"photo.jpg", 1, "photo[1].jpg"},
      {"photo[1].jpg", 2, "photo[2].jpg"},       // continues, never photo[1][2].jpg
      {"photo[12].jpg", 13, "photo[13].jpg"},
      {"readme", 1, "readme[1]"},
      {"readme[3]", 4, "readme[4]"},
      {".profile", 1, ".profile[1]"},            // a leading '.' starts no extension
      {"archive.tar.gz", 1, "archive.tar[1].gz"},
      {"[1]", 2, "[1][2]"},                      // '[' first: the base is kept whole
      {"a]b.txt", 1, "a]b[1].txt"},              // ']' not at the end of the base
      {"a[b]c[1].txt", 2, "a[2].txt"},           // cut at the base's first '['
      {"~ETTER.DOC", 1, "~ETTER[1].DOC"},
  };
  for (const Case& c : cases) EXPECT_EQ(CounterName(c.name, c.n), c.expected) << c.name;
}

TEST(RecoveryNames, VolumeNamesBecomeOneSafeComponent) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"report.doc", "report.doc"},
      {"../../x", ".._.._x"},
      {"a/b", "a_b"},
      {"/etc/passwd", "_etc_passwd"},
      {std::string("a\0b", 3), "a_b"},
      {".", "~."},
      {"..", "~~"},
      {"", "~"},
      {"...", "..."},  // a real (if odd) name
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    std::string safe = SafePathComponent(c.name);
    EXPECT_EQ(safe, c.expected);
    EXPECT_EQ(safe.find('/'), std::string::npos);
    EXPECT_EQ(safe.find('\0'), std::string::npos);
  }
}

TEST(RecoveryNames, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"\x1b[2Jphoto.jpg", "\\x1b[2Jphoto.jpg"},            // ESC: no terminal sequence survives
      {"bell\x07.txt", "bell\\x07.txt"},
      {"tab\there.doc", "tab\\x09here.doc"},
      {"two\r\nlines.txt", "two\\x0d\\x0alines.txt"},      // no line break in a listing of the folder
      {"del\x7f.txt", "del\\x7f.txt"},
      {"csi\xc2\x9b" "1m.psd", "csi\\xc2\\x9b1m.psd"},         // C1 U+009B, which terminals take as ESC [
      {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},                // letters outside ASCII stay
      {"nb\xc2\xa0sp.txt", "nb\xc2\xa0sp.txt"},              // U+00A0 is no control character
      {"\xc2", "\xc2"},                                      // a lone lead byte is left as it is
      {"a/\x1b", "a_\\x1b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafePathComponent(c.name), c.expected) << c.expected;
}

TEST(RecoveryNames, OverlongNamesKeepExtensionAndUtf8) {
  // 200 three-byte characters: 600 bytes, more than a host name may have.
  std::string longBase;
  for (int i = 0; i < 200; ++i) longBase += "\xE6\x96\x87";
  std::string safe = SafePathComponent(longBase + ".jpeg");
  EXPECT_LE(safe.size() + std::string("[999999]").size(), 255u);
  EXPECT_EQ(safe.substr(safe.size() - 5), ".jpeg");
  std::string base = safe.substr(0, safe.size() - 5);
  EXPECT_EQ(base.size() % 3, 0u) << "a UTF-8 sequence was split";
  EXPECT_EQ(base, longBase.substr(0, base.size()));
  // The counter still fits after shortening.
  TempDir dir;
  ScriptedInterface ui;
  std::string first = Recover(dir.path(), longBase + ".jpeg", "1");
  std::string second = Recover(dir.path(), longBase + ".jpeg", "2");
  EXPECT_NE(first, "");
  EXPECT_NE(second, "");
  EXPECT_EQ(fs::path(second).filename().string(), CounterName(safe, 1));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateRecoveryFile, CollisionsCountUpInsideOddDirectories) {
  TempDir tmp;
  ScriptedInterface ui;
  // A directory whose own name holds '.' and '[' does not move the counter.
  const std::string dir = tmp / "v1.2[old]/out.d";
  EXPECT_EQ(Recover(dir, "a.txt", "one"), dir + "/a.txt");
  EXPECT_EQ(Recover(dir, "a.txt", "two"), dir + "/a[1].txt");
  EXPECT_EQ(Recover(dir + "/", "a.txt", "three"), dir + "/a[2].txt");
  EXPECT_EQ(Recover(dir, "a[1].txt", "four"), dir + "/a[3].txt");
  EXPECT_EQ(Recover(dir, "noext", "five"), dir + "/noext");
  EXPECT_EQ(Recover(dir, "noext", "six"), dir + "/noext[1]");
  EXPECT_EQ(ReadAll(dir + "/a.txt"), "one");
  EXPECT_EQ(ReadAll(dir + "/a[1].txt"), "two");
  EXPECT_EQ(ReadAll(dir + "/a[2].txt"), "three");
  EXPECT_EQ(ReadAll(dir + "/a[3].txt"), "four");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.txt", "a[1].txt", "a[2].txt", "a[3].txt", "noext", "noext[1]"}));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateRecoveryFile, RememberedCountersGiveTheSameNames) {
  // The same files, some of whose names exist already, recovered with and
  // without the counters remembered: the same names in the same order.
  const std::vector<std::string> existing = {"b.jpg", "b[1].jpg", "b[3].jpg", "c[1]"};
  const std::vector<std::string> names = {"a.jpg", "a.jpg", "b.jpg", "a.jpg",    "b.jpg", "b.jpg",
                                          "c",     "c",     "c",     "a[1].jpg", "a.jpg", "A.JPG"};
  TempDir plain, remembered;
  ScriptedInterface ui;
  for (const std::string& name : existing) {
    WriteFile(plain / name, "old");
    WriteFile(remembered / name, "old");
  }
  UniqueNames counters;
  for (const std::string& name : names) {
    const std::string without = Recover(plain.path(), name, name);
    const std::string with = Recover(remembered.path(), name, name, true, 0, nullptr, &counters);
    ASSERT_NE(without, "") << name;
    EXPECT_EQ(fs::path(with).filename(), fs::path(without).filename()) << name;
  }
  EXPECT_EQ(Listing(plain.path()), Listing(remembered.path()));
  EXPECT_EQ(ReadAll(remembered / "b[2].jpg"), "b.jpg");
  EXPECT_EQ(ReadAll(remembered / "a[3].jpg"), "a[1].jpg");  // a[1].jpg continues the counter of a.jpg
  EXPECT_EQ(ReadAll(remembered / "a[4].jpg"), "a.jpg");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateRecoveryFile, RememberedCountersAreNotTriedAgain) {
  // Once the recovery has taken x.jpg to x[4].jpg it starts the next copy at
  // x[5].jpg, even when the earlier names were removed meanwhile: the
  // thousandth copy of a name costs one attempt, not a thousand.
  TempDir tmp;
  ScriptedInterface ui;
  UniqueNames counters;
  for (int i = 0; i < 5; ++i) ASSERT_NE(Recover(tmp.path(), "x.jpg", "copy", true, 0, nullptr, &counters), "");
  for (const char* gone : {"x.jpg", "x[1].jpg", "x[4].jpg"}) fs::remove(tmp / gone);
  EXPECT_EQ(Recover(tmp.path(), "x.jpg", "next", true, 0, nullptr, &counters), tmp / "x[5].jpg");
  // Another directory, or another name, starts from the name itself.
  EXPECT_EQ(Recover(tmp / "sub", "x.jpg", "other", true, 0, nullptr, &counters), tmp / "sub/x.jpg");
  EXPECT_EQ(Recover(tmp.path(), "y.jpg", "other", true, 0, nullptr, &counters), tmp / "y.jpg");
  // Without makeUnique the counters play no part.
  EXPECT_EQ(Recover(tmp.path(), "x.jpg", "plain", false, 0, nullptr, &counters), tmp / "x.jpg");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateRecoveryFile, NeverOverwritesWithoutMakeUnique) {
  TempDir tmp;
  ScriptedInterface ui;
  WriteFile(tmp / "keep.txt", "precious");
  RecoveryFile file;
  EXPECT_FALSE(CreateRecoveryFile(file, tmp.path(), "keep.txt", 0, nullptr, false));
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Can't recover that file, because a newer file by the same name exists");
  EXPECT_EQ(ui.boxes[0].caption, "Quorvel Zevu");
  EXPECT_TRUE(ui.boxes[0].style & MB_SETFOREGROUND);
  EXPECT_EQ(ReadAll(tmp / "keep.txt"), "precious");
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{"keep.txt"});

  // A symbolic link in the way is not followed either.
  fs::create_symlink(tmp / "keep.txt", tmp / "link.txt");
  EXPECT_EQ(Recover(tmp.path(), "link.txt", "evil", false), "");
  EXPECT_EQ(ReadAll(tmp / "keep.txt"), "precious");
  EXPECT_EQ(ui.boxes.size(), 2u);
}

TEST(CreateRecoveryFile, HostileNamesStayInsideTheDestination) {
  TempDir tmp;
  ScriptedInterface ui;
  const std::string dest = tmp / "deep/dest";
  for (const char* hostile : {"../../x", "../escape", "..", ".", "/abs", "a/../../b"}) {
    std::string path = Recover(dest, hostile, hostile);
    ASSERT_NE(path, "") << hostile;
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dest)) << hostile;
    EXPECT_EQ(ReadAll(path), hostile);
  }
  // Nothing appeared outside the destination.
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{"deep"});
  EXPECT_EQ(Listing(tmp / "deep"), std::vector<std::string>{"dest"});
  EXPECT_EQ(Listing(dest).size(), 6u);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateRecoveryFile, TimeAndModeFollowTheFoundFile) {
  TempDir tmp;
  ScriptedInterface ui;
  // 2004-02-29 12:34:56 UTC, handed over as the list keeps it: in local time.
  const uint64_t utcTicks = kFileTimeUnixEpoch + 1078058096ULL * 10000000ULL + 1234567;
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(U64ToFileTime(utcTicks), local));

  // Data written after creation must not move the time.
  std::string path = Recover(tmp.path(), "dated.txt", std::string(70000, 'x'), true, 0x20, &local);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1078058096);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  // Time 0/0 keeps the time of creation.
  FILETIME none;
  time_t before = time(nullptr);
  path = Recover(tmp.path(), "undated.txt", "x", true, 0, &none);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before - 1);
  EXPECT_LE(st.st_mtim.tv_sec, time(nullptr) + 1);

  // Read-only (with hidden and system): a file without write permission that
  // still received its data.
  path = Recover(tmp.path(), "ro.txt", "data", true, 0x01 | 0x02 | 0x04);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  EXPECT_TRUE(st.st_mode & S_IRUSR);
  EXPECT_EQ(ReadAll(path), "data");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(CreateDirectoryPath, CreatesEveryLevelAndReportsFailures) {
  TempDir tmp;
  ScriptedInterface ui;
  CreateDirectoryPath(tmp / "a/b//c/");
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  CreateDirectoryPath(tmp / "a/b/c");  // all there already: nothing to say
  EXPECT_TRUE(ui.boxes.empty());

  // A relative path is taken from the working directory.
  std::string cwd = fs::current_path();
  fs::current_path(tmp.path());
  CreateDirectoryPath("rel/sub");
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_directory(tmp / "rel/sub"));

  // A plain file where a directory should be: reported, and the file cannot be made.
  WriteFile(tmp / "blocker", "x");
  RecoveryFile file;
  EXPECT_FALSE(CreateRecoveryFile(file, tmp / "blocker/inner", "f.txt", 0, nullptr, true));
  ASSERT_EQ(ui.boxes.size(), 2u);
  // Each box names the path it is about.
  EXPECT_EQ(ui.boxes[0].text, tmp / "blocker/inner" + ": Not a directory");  // creating blocker/inner
  EXPECT_EQ(ui.boxes[1].text, tmp / "blocker/inner/f.txt" + ": Not a directory");  // creating the file
  EXPECT_EQ(ReadAll(tmp / "blocker"), "x");
}

TEST(CreateRecoveryFile, ReportsADestinationTheHostRefuses) {
  // A directory level longer than any host name: refused for root as well.
  TempDir tmp;
  ScriptedInterface ui;
  RecoveryFile file;
  EXPECT_FALSE(CreateRecoveryFile(file, tmp / std::string(300, 'd'), "f.txt", 0, nullptr, true));
  EXPECT_FALSE(file.IsOpen());
  const std::string level = tmp / std::string(300, 'd');
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{level + ": File name too long", level + "/f.txt: File name too long"}));
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{});
}

TEST(RecoveryPaths, HomeExpansionAndJoin) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(ExpandHomeDirectory("~"), std::string(home));
  EXPECT_EQ(ExpandHomeDirectory("~/x"), std::string(home) + "/x");
  EXPECT_EQ(ExpandHomeDirectory("~other/x"), "~other/x");
  EXPECT_EQ(ExpandHomeDirectory("/tmp/~"), "/tmp/~");
  EXPECT_EQ(DefaultRecoveryDirectory(), std::string(home) + "/Recovered");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}
