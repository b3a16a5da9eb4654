// --keep-folders: each entry's folder recreated under the destination, lost
// folders under _lost/, and never a file outside the destination, whatever
// the names (from a volume or a hand-edited list) or links in the way; the
// recovery manifest's paths and hashes against the files written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "listview/recovery_manifest.h"
#include "recover/recover_commands.h"
#include "recover/recovery_file.h"
#include "scan/orvane_doc.h"
#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "ui/scripted_ui.h"

namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Every regular file under `dir`, relative to it.
std::set<std::string> TreeOf(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).string());
  return files;
}

// The manifest's (writtenTo, sha256) pairs of recovered files.
std::map<std::string, std::string> ManifestHashes(const std::string& manifest) {
  std::map<std::string, std::string> hashes;
  const std::regex file(R"re("writtenTo":"([^"]*)","bytes":\d+,"sha256":"([0-9a-f]{64})")re");
  for (std::sregex_iterator it(manifest.begin(), manifest.end(), file), end; it != end; ++it)
    hashes[(*it)[1]] = (*it)[2];
  return hashes;
}

}  // namespace

TEST(KeepFolders, FoldersOfAVolumeDirectory) {
  struct Case {
    std::string directory;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"C:\\", {}},
      {"C:\\Docs\\old\\", {"Docs", "old"}},
      {"C:\\Docs\\old", {"Docs", "old"}},                    // FAT's form, without the last '\'
      {"C:\\?\\Sub\\", {"_lost", "Sub"}},                    // an NTFS orphan's path
      {"C:\\?", {"_lost"}},                                  // picture rescue's lost folder
      {"C:\\?LDDIR\\?UB", {"~LDDIR", "~UB"}},                // lost first letters of FAT folders
      {"C:\\..\\..\\etc\\", {"~~", "~~", "etc"}},            // no way up
      {"C:\\.\\x\\", {"~.", "x"}},
      {"C:\\a/b\\c\x01\\", {"a_b", "c\\x01"}},               // no '/' inside a component, no control character
      {"C:\\\\\\x\\", {"x"}},                                // empty components name nothing
  };
  for (const Case& c : cases) EXPECT_EQ(KeptFolders(c.directory), c.folders) << c.directory;

  std::string deep = "C:\\";
  for (int i = 0; i < 100; ++i) deep += "d\\";
  EXPECT_EQ(KeptFolders(deep).size(), kMaxKeptFolders);
}

// A link in the destination where a folder is to be made is never followed,
// to a folder outside or to a file; names made safe stay inside.
TEST(KeepFolders, LinksInTheWayAreRefusedNotFollowed) {
  ScriptedInterface ui;
  ScratchDir tmp;
  const std::string dest = tmp / "dest", outside = tmp / "outside";
  fs::create_directories(dest);
  fs::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/Docs").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim").c_str(), (dest + "/a.txt").c_str()), 0);

  {
    RecoveryFile file;
    const std::vector<std::string> folders = {"Docs"};
    EXPECT_FALSE(CreateRecoveryFile(file, dest, "a.txt", 0, nullptr, true, nullptr, nullptr, &folders));
  }
  {
    RecoveryFile file;
    const std::vector<std::string> folders = {"Docs", "deeper"};
    EXPECT_FALSE(CreateRecoveryFile(file, dest, "a.txt", 0, nullptr, true, nullptr, nullptr, &folders));
  }
  EXPECT_TRUE(fs::is_empty(outside));
  // The link is named in the box, as a path that is no folder.
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().text.find(dest + "/Docs"), std::string::npos) << ui.boxes.back().text;

  // A file whose name is a link's: a new name beside it, the link untouched.
  {
    RecoveryFile file;
    const std::vector<std::string> none;
    ASSERT_TRUE(CreateRecoveryFile(file, dest, "a.txt", 0, nullptr, true, nullptr, nullptr, &none));
    EXPECT_EQ(file.Path(), dest + "/a[1].txt");
    EXPECT_TRUE(file.Close());
  }
  // Folder names that would climb are kept as names inside.
  {
    RecoveryFile file;
    const std::vector<std::string> folders = {"..", "..", "x"};
    ASSERT_TRUE(CreateRecoveryFile(file, dest, "b.txt", 0, nullptr, true, nullptr, nullptr, &folders));
    EXPECT_EQ(file.Path(), dest + "/~~/~~/x/b.txt");
    file.Discard();
    EXPECT_FALSE(fs::exists(dest + "/~~/~~/x/b.txt"));
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(tmp / "x"));
}

// The NTFS and FAT samples with their folders: the tree under DIR is the
// volume's, lost folders under _lost/, and the manifest names every file
// written with its SHA-256.
TEST(KeepFolders, SampleTreesAndTheManifest) {
  struct Case {
    const char* image;
    std::vector<std::string> expected;  // some of the files, relative to DIR
  };
  const Case cases[] = {
      {"ntfs.img", {"Docs/gone.txt", "Trash/a.txt", "Trash/Sub/b.bin", "_lost/orphan.txt", "single.bin"}},
      {"fat12.img", {"~LDDIR/~nner.txt", "~LDDIR/~UB/deep_file_name.bin", "Keep/alive.txt", "Report.doc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ScratchDir tmp;
    const std::string dest = tmp / "out";
    CliRun run = Cli(tmp.path(), "recover --keep-folders --to " + Q(dest) + " " + Q(SamplePath(c.image)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("manifest: " + dest + "/recovery.json"), std::string::npos) << run.err;
    std::set<std::string> tree = TreeOf(dest);
    for (const std::string& f : c.expected) EXPECT_TRUE(tree.count(f)) << f;
    ASSERT_TRUE(tree.erase("recovery.json"));

    const std::string manifest = ReadWholeFile(dest + "/recovery.json");
    EXPECT_NE(manifest.find("\"destination\":\"" + fs::canonical(dest).string() + "\""), std::string::npos);
    const auto hashes = ManifestHashes(manifest);
    std::set<std::string> named;
    for (const auto& [path, hash] : hashes) {
      named.insert(path);
      EXPECT_EQ(hash, Sha256Hex(ReadWholeFile(dest + "/" + path))) << path;
    }
    EXPECT_EQ(named, tree);

    // A second run into the same DIR: counters beside the first run's files,
    // and a manifest of its own beside the first.
    CliRun again = Cli(tmp.path(), "recover --keep-folders --to " + Q(dest) + " " + Q(SamplePath(c.image)));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(dest + "/recovery[1].json"));
    EXPECT_EQ(ReadWholeFile(dest + "/recovery.json"), manifest);
  }
}

// A list edited to climb out of DIR, with a link in DIR pointing out of it:
// everything written lies under DIR.
TEST(KeepFolders, HostileListStaysInsideTheDestination) {
  ScratchDir tmp;
  const std::string image = SamplePath("ntfs.img");
  ASSERT_EQ(Cli(tmp.path(), "scan --format json --output " + Q(tmp / "scan.json") + " " + Q(image)).status, 0);
  std::string list = ReadWholeFile(tmp / "scan.json");
  // Every directory climbs out of the root.
  list = std::regex_replace(list, std::regex(R"("directory":"([A-Z]):\\\\[^"]*")"),
                            R"("directory":"$1:\\..\\..\\..\\escaped\\")");
  // The second entry goes through a link someone left in DIR.
  const std::string climbing = R"(..\\..\\..\\escaped\\")";
  const size_t second = list.find(climbing, list.find('\n'));
  ASSERT_NE(second, std::string::npos) << list;
  list.replace(second, climbing.size(), R"(link\\x\\")");
  WriteWholeFile(tmp / "hostile.json", list);

  const std::string dest = tmp / "deep/out";
  fs::create_directories(dest);
  fs::create_directories(tmp / "outside");
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (dest + "/link").c_str()), 0);
  CliRun run = Cli(tmp.path(), "recover --from " + Q(tmp / "hostile.json") + " --keep-folders --to " + Q(dest) + " " +
                                   Q(image));
  EXPECT_NE(run.status, 2) << run.err;
  EXPECT_TRUE(fs::is_empty(tmp / "outside"));
  EXPECT_FALSE(fs::exists(tmp / "escaped"));
  EXPECT_FALSE(fs::exists(tmp / "deep/escaped"));
  const std::set<std::string> tree = TreeOf(dest);
  EXPECT_GT(tree.size(), 5u);
  for (const std::string& f : tree) EXPECT_TRUE(f.rfind("~~/~~/~~/escaped/", 0) == 0 || f == "recovery.json") << f;
}

// A file recovered with stretches that could not be read, and one not
// recovered: the manifest says which bytes are zeros, and why the other is missing.
TEST(KeepFolders, ManifestNamesUnreadableStretchesAndReasons) {
  COrvaneDoc doc;
  for (const char* name : {"a.bin", "b.bin"}) {
    FoundFile file;
    file.name = name;
    file.directory = "E:\\Docs\\";
    file.drive = 'E';
    file.size = 9000;
    file.condition = Condition::Good;
    doc.foundFileList.Append(std::move(file), 0, 0, 0);
  }
  RecoveryCounts counts;
  counts.destination = "/nowhere/out";
  FileOutcome damaged;
  damaged.itemNum = 0;
  damaged.attempted = damaged.recovered = true;
  damaged.writtenTo = "/nowhere/out/Docs/a.bin";
  damaged.bytes = 9000;
  damaged.sha256 = std::string(64, 'a');
  damaged.unreadable = {{512, 1024}, {8192, 808}};
  FileOutcome missing;
  missing.itemNum = 1;
  missing.attempted = true;
  missing.reason = NotRecoveredReason::Failed;
  missing.detail = "No space left on device";
  counts.outcomes = {damaged, missing};
  const std::string text = RecoveryManifestText(doc, counts, counts.destination, FILETIME{});
  EXPECT_NE(text.find(R"("entry":0,"sourcePath":"E:\\Docs\\a.bin")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("recovered":true,"damaged":true,"writtenTo":"Docs/a.bin","bytes":9000,"sha256":")" +
                      std::string(64, 'a') + R"(","unreadable":[{"offset":512,"length":1024},{"offset":8192,"length":808}])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("recovered":false,"damaged":false,"writtenTo":null,"bytes":0,"sha256":null,"unreadable":[],)"
                      R"("reason":")" + std::string(NotRecoveredText(NotRecoveredReason::Failed)) +
                      R"(","detail":"No space left on device"})"),
            std::string::npos)
      << text;
}
