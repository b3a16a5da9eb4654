// FAT volumes with more than two FATs (mkfs.fat -f 4, as some cameras and
// tools write them): opened, scanned as The Sleuth Kit lists them, and
// recovered byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "recover_test_support.h"

using namespace recover_test;

namespace {

// Builds one image per FAT width with four table copies, deletes a file and a folder in it, and
// checks the command-line tool against fls and the original bytes. FlsDeletedFiles and
// ScannedFiles bring the two listings into one path form, so that they compare as plain sets. The
// image is hashed after its last write and again at the end, to show that scan and recover leave
// it unchanged.
const std::string kCli = QUORVEL_CLI;

// Deleted regular files as fls lists them ("dir/name"); fls shows a deleted
// short name's lost first letter as '_'.
std::set<std::string> FlsDeletedFiles(const std::string& image, const std::string& tskType) {
  // Between the number and the colon, [^:]* lets extra marks pass, such as "(realloc)"; folders
  // start with d/d and do not match.
  static const std::regex line(R"(^r/r \* \d+[^:]*:\t(.*)$)");
  std::set<std::string> out;
  std::istringstream lines(RunShell("fls " + tskType + " -r -p -d " + Quote(image)).output);
  std::string one;
  while (std::getline(lines, one)) {
    std::smatch m;
    if (std::regex_match(one, m, line) && m[1].str().find("$OrphanFiles") == std::string::npos) out.insert(m[1].str());
  }
  return out;
}

// The files `quorvel-cli scan` lists (not the directory entries), in fls's
// form: "C:\dir" and "?ame" -> "dir/_ame".
std::set<std::string> ScannedFiles(const std::string& listing) {
  std::set<std::string> out;
  std::istringstream lines(listing);
  std::string row;
  while (std::getline(lines, row, '\n')) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::vector<std::string> fields;
    std::istringstream cells(row);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    if (fields.size() != 6 || fields[4] == "Directory") continue;
    // Drops the "C:\" prefix: "C:\?LD" with "Inner file.txt" becomes "?LD\Inner file.txt", and a
    // root entry keeps its bare name.
    std::string directory = fields[1].substr(3);
    if (!directory.empty() && directory.back() != '\\') directory += '\\';
    std::string path = directory + fields[0];
    for (char& c : path)
      if (c == '\\') c = '/';
    size_t start = 0;
    // Changes only the first letter of each path part. For "?LD/Inner file.txt" start is 0, then 4
    // after the slash at 3; the next find gives npos and ends the loop.
    for (size_t slash = 0; slash != std::string::npos; start = slash + 1) {
      if (start < path.size() && path[start] == '?') path[start] = '_';
      slash = path.find('/', start);
    }
    out.insert(path);
  }
  return out;
}

}  // namespace

TEST(ManyFats, FourFatsAreScannedLikeFlsAndRecoveredByteForByte) {
  TempDir tmp;
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  WriteAll(tmp / "gone.bin", std::string(3000, 'g') + "end of gone");
  WriteAll(tmp / "inner.txt", "inside a deleted folder\n" + std::string(2000, 'i'));
  WriteAll(tmp / "keep.txt", "still here\n");
  // The sizes suit the widths at one 512-byte sector per cluster: 1440 KiB is 2880 sectors, below
  // FAT12's limit of 4084 clusters, and 40000 KiB is 80000, above FAT32's minimum of 65525 even
  // after four tables.
  struct Case {
    int bits;
    int kib;
    const char* tskType;
  } cases[] = {{12, 1440, ""}, {16, 8192, ""}, {32, 40000, "-f fat32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string image = tmp / ("fat" + std::to_string(c.bits) + ".img");
    ASSERT_EQ(RunShell("mkfs.fat -C -F " + std::to_string(c.bits) + " -f 4 -s 1 " + Quote(image) + " " +
                       std::to_string(c.kib) + " >/dev/null 2>&1")
                  .status,
              0);
    std::ifstream boot(image, std::ios::binary);
    char fats = 0;
    ASSERT_TRUE(boot.seekg(0x10).get(fats));
    ASSERT_EQ(fats, 4);
    const std::string i = " -i " + Quote(image) + " ";
    // Both deletions come after the last copy, so no later write can reuse the freed clusters.
    ASSERT_EQ(RunShell(m + "mcopy" + i + Quote(tmp / "keep.txt") + " ::/KEEP.TXT && " + m + "mcopy" + i +
                       Quote(tmp / "gone.bin") + " ::/GONE.BIN && " + m + "mmd" + i + "::/OLD && " + m + "mcopy" + i +
                       Quote(tmp / "inner.txt") + " '::/OLD/Inner file.txt' && " + m + "mdel" + i +
                       "::/GONE.BIN && " + m + "mdeltree" + i + "::/OLD")
                  .status,
              0);
    const std::string before = HashOf("sha256sum", image);

    CommandResult scan = RunShell(Quote(kCli) + " scan " + Quote(image) + " 2>/dev/null");
    ASSERT_EQ(scan.status, 0);
    const std::set<std::string> fls = FlsDeletedFiles(image, c.tskType);
    // Checked against a literal set first, so that two equally empty listings cannot pass.
    EXPECT_EQ(fls, (std::set<std::string>{"_ONE.BIN", "_LD/Inner file.txt"}));
    EXPECT_EQ(ScannedFiles(scan.output), fls) << scan.output;

    // The deleted file comes back whole from where the first FAT says.
    std::istringstream rows(scan.output);
    std::string row;
    int entry = -1;
    // Counts every row, folders too, because --entry takes the row's zero-based position in the
    // listing.
    for (int n = 0; std::getline(rows, row); ++n)
      if (row.rfind("?ONE.BIN\t", 0) == 0) entry = n;
    ASSERT_GE(entry, 0);
    const std::string dest = tmp / ("out" + std::to_string(c.bits));
    CommandResult recover =
        RunShell(Quote(kCli) + " recover --to " + Quote(dest) + " --entry " + std::to_string(entry) + " " +
                 Quote(image) + " 2>/dev/null");
    EXPECT_EQ(recover.status, 0);
    // The lost first letter is '?' in the listing but '~' in the recovered file's name.
    EXPECT_EQ(ReadAll(dest + "/~ONE.BIN"), ReadAll(tmp / "gone.bin"));
    EXPECT_EQ(HashOf("sha256sum", image), before);
  }
}
