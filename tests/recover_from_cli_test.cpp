// quorvel-cli recover --from: a scan saved once and recovered from without
// scanning again gives what `recover` gives, on every sample; a list of
// another volume, or a damaged one, is refused and nothing is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"

namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Every file under `dir` (the manifest aside): its path, then its size,
// mode, modification time and bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string relative = fs::relative(e.path(), dir).string();
    if (relative.rfind("recovery", 0) == 0 && e.path().extension() == ".json") continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    files[relative] = std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                      Sha256Hex(ReadWholeFile(e.path().string()));
  }
  return files;
}

}  // namespace

// Every sample but ntfs_split, whose recovery writes gigabytes of a file
// (its list's columns come back whole in SavedScan.EverySampleComesBackAsScanned).
TEST(RecoverFromCli, SavedScanRecoversWhatTheScanRecovers) {
  struct Case {
    const char* image;
    const char* scanOptions;
  };
  const Case cases[] = {
      {"fat12.img", ""},
      {"fat16.img", ""},
      {"fat32.img", ""},
      {"fat32-card.img", ""},
      {"ntfs.img", ""},
      {"ntfs-formatted.img", "--method cluster --previous-format NTFS"},
      {"fat16-formatted.img", "--method cluster --previous-format FAT16"},
      {"fat32-card-formatted.img", "--method pictures"},
      {"ntfs-pictures.img", "--method pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ScratchDir tmp;
    const std::string image = SamplePath(c.image);
    const std::string options = c.scanOptions;
    CliRun scan = Cli(tmp.path(), "scan " + options + " --format json --output " + Q(tmp / "scan.json") + " " + Q(image));
    ASSERT_EQ(scan.status, 0) << scan.err;
    CliRun direct = Cli(tmp.path(), "recover " + options + " --to " + Q(tmp / "direct") + " " + Q(image));
    CliRun saved = Cli(tmp.path(), "recover --from " + Q(tmp / "scan.json") + " --to " + Q(tmp / "saved") + " " + Q(image));
    EXPECT_EQ(saved.status, direct.status) << saved.err;
    std::string directOut = direct.out;
    const size_t at = directOut.find(tmp / "direct");
    if (at != std::string::npos) directOut.replace(at, (tmp / "direct").size(), tmp / "saved");
    EXPECT_EQ(saved.out, directOut);
    const auto expected = FilesUnder(tmp / "direct");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(FilesUnder(tmp / "saved"), expected);

    // One entry named: the single-file flow, the same file.
    CliRun one = Cli(tmp.path(), "recover --from " + Q(tmp / "scan.json") + " --entry 0 --to " + Q(tmp / "one") + " " +
                                     Q(image));
    CliRun oneDirect = Cli(tmp.path(), "recover " + options + " --entry 0 --to " + Q(tmp / "oneDirect") + " " + Q(image));
    EXPECT_EQ(one.status, oneDirect.status) << one.err;
    EXPECT_EQ(FilesUnder(tmp / "one"), FilesUnder(tmp / "oneDirect"));
  }
}

// Another volume in SOURCE, a copy of the scanned image changed after the
// scan, and damaged lists: a clear refusal, exit status 1, and no file written.
TEST(RecoverFromCli, RefusesAnotherVolumeAndDamagedLists) {
  ScratchDir tmp;
  const std::string image = SamplePath("fat16.img");
  ASSERT_EQ(Cli(tmp.path(), "scan --format json --output " + Q(tmp / "scan.json") + " " + Q(image)).status, 0);
  const std::string list = ReadWholeFile(tmp / "scan.json");

  CliRun other = Cli(tmp.path(), "recover --from " + Q(tmp / "scan.json") + " --to " + Q(tmp / "out") + " " +
                                     Q(SamplePath("fat12.img")));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("the list was made of another volume"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("FAT16, serial F16A0002"), std::string::npos) << other.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));

  // The same image with another serial number (an image of another card of the same make).
  const std::string copy = tmp / "copy.img";
  fs::copy_file(image, copy);
  ASSERT_TRUE(RunQuietly("printf '\\001\\002\\003\\004' | dd of=" + Q(copy) + " bs=1 seek=39 conv=notrunc status=none"));
  CliRun changed = Cli(tmp.path(), "recover --from " + Q(tmp / "scan.json") + " --to " + Q(tmp / "out") + " " + Q(copy));
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("serial 04030201"), std::string::npos) << changed.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));

  struct Damaged {
    const char* what;
    std::string text;
    const char* fault;
  };
  const Damaged damaged[] = {
      {"empty", "", "the list holds no entry"},
      {"not JSON", "name\tdirectory\r\n", "line 1: expected '{'"},
      {"second line cut", list.substr(0, list.find('\n', list.find('\n') + 1) - 20) + "\n", "line 2:"},
  };
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.what);
    WriteWholeFile(tmp / "bad.json", d.text);
    CliRun run = Cli(tmp.path(), "recover --from " + Q(tmp / "bad.json") + " --to " + Q(tmp / "out") + " " + Q(image));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(d.fault), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(tmp / "out"));
  }
  CliRun missing = Cli(tmp.path(), "recover --from " + Q(tmp / "none.json") + " --to " + Q(tmp / "out") + " " + Q(image));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;

  CliRun past = Cli(tmp.path(), "recover --from " + Q(tmp / "scan.json") + " --entry 9999 --to " + Q(tmp / "out") + " " +
                                    Q(image));
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("--entry 9999: the list holds"), std::string::npos) << past.err;
}

// A file found in pieces is recovered from exactly the clusters its list
// names, in their order, to its size; a list whose clusters do not agree with
// the entry is refused before anything is written.
TEST(RecoverFromCli, FileInPiecesComesFromItsClusters) {
  ScratchDir tmp;
  const std::string image = SamplePath("fat16.img");
  ASSERT_EQ(Cli(tmp.path(), "scan --format json --output " + Q(tmp / "scan.json") + " " + Q(image)).status, 0);
  const std::string list = ReadWholeFile(tmp / "scan.json");
  const std::string line = list.substr(0, list.find('\n') + 1);
  std::smatch at;
  ASSERT_TRUE(std::regex_search(line, at, std::regex(R"("firstCluster":(\d+))")));
  const int64_t first = std::stoll(at[1]);
  // 1 KiB clusters: one from the first cluster, then two of the clusters after a gap of four, cut at 2,100 bytes.
  const std::string clusters = std::to_string(first) + "," + std::to_string(first + 5) + "-" + std::to_string(first + 6);
  std::string pieces = std::regex_replace(line, std::regex(R"("size":\d+)"), R"("size":2100)");
  pieces = std::regex_replace(pieces, std::regex(R"(^\{)"), "{\"clusters\":\"" + clusters + "\",");
  WriteWholeFile(tmp / "pieces.json", pieces);
  CliRun run = Cli(tmp.path(), "recover --from " + Q(tmp / "pieces.json") + " --to " + Q(tmp / "out") + " " + Q(image));
  ASSERT_EQ(run.status, 0) << run.err;

  // Where the clusters lie: FAT16 with 512-byte sectors, 2 reserved, 2 FATs of 32 sectors, 512 root entries.
  const std::string volume = ReadWholeFile(image);
  const size_t data = (2 + 2 * 32) * 512 + 512 * 32;
  auto cluster = [&](int64_t c, size_t bytes) { return volume.substr(data + static_cast<size_t>(c - 2) * 1024, bytes); };
  const std::string expected = cluster(first, 1024) + cluster(first + 5, 1024) + cluster(first + 6, 52);
  std::string written;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "out"))
    if (e.is_regular_file() && e.path().extension() != ".json") written = ReadWholeFile(e.path().string());
  EXPECT_EQ(written.size(), 2100u);
  EXPECT_TRUE(written == expected) << "the pieces are not the clusters the list names";

  const std::string wrong = std::regex_replace(pieces, std::regex(R"("size":2100)"), R"("size":4000)");
  WriteWholeFile(tmp / "wrong.json", wrong);
  CliRun refused = Cli(tmp.path(), "recover --from " + Q(tmp / "wrong.json") + " --to " + Q(tmp / "none") + " " + Q(image));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("line 1: clusters: 3 clusters for a size that takes 4"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(tmp / "none"));
}
