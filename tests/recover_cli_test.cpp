// quorvel-cli recover from end to end: the scan, the multi-file and single-file
// flows, the sample volumes' deleted files against their manifests (and icat
// for NTFS records), hostile names on a crafted FAT volume, and the source
// image left as it was.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "recover_test_support.h"
#include "scan/picture_names.h"

using namespace recover_test;

namespace {

const std::string kCli = QUORVEL_CLI;

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun Cli(const std::string& arguments, const std::string& errFile = "/dev/null") {
  CommandResult r = RunShell(Quote(kCli) + " " + arguments + " 2>" + Quote(errFile));
  return {r.status, r.output};
}

std::string BaseName(const std::string& volumePath) { return volumePath.substr(volumePath.rfind('\\') + 1); }

// A recovered file name stands for a volume name when they are equal, or
// equal after a lost first letter ('~') or with a "[n]" counter before the extension.
bool NameStandsFor(const std::string& recovered, const std::string& name) {
  std::string r = recovered;
  size_t open = r.rfind('[');
  size_t close = r.find(']', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos && open > 0 &&
      r.find_first_not_of("0123456789", open + 1) == close)
    r.erase(open, close - open + 1);
  if (r == name) return true;
  return !r.empty() && !name.empty() && r[0] == '~' && r.substr(1) == name.substr(1);
}

}  // namespace

// Every deleted file of every sample whose data is intact comes back with the
// manifest's SHA-256 (and, for an NTFS record, with icat's bytes); the image is
// not changed by the recovery.
TEST(RecoverCli, SampleVolumesMatchTheirManifests) {
  std::vector<std::string> samples;
  for (const auto& e : fs::directory_iterator(SamplePath(""))) {
    std::string name = e.path().filename().string();
    if (name.size() > 14 && name.substr(name.size() - 14) == ".manifest.json") samples.push_back(name.substr(0, name.size() - 14));
  }
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty());
  const bool haveIcat = HaveTool("icat");

  for (const std::string& sample : samples) {
    const SampleManifest manifest = LoadSampleManifest(sample);
    const std::string image = SamplePath(manifest.image);
    SCOPED_TRACE(image);
    if (!fs::exists(image)) continue;
    TempDir tmp;
    // Work on a copy, so that a recovery that wrote to its source would show.
    const std::string copy = tmp / "volume.img";
    fs::copy_file(image, copy);
    const std::string before = Sha256Of(copy);

    // A quick-formatted volume lost its directories: its pictures come back
    // by picture rescue, under names of the rescue's own. (What the cluster
    // scan brings back of the other formatted volumes is Samples/Formatted's.)
    const bool reformatted = manifest.reformatted;
    if (reformatted && std::none_of(manifest.files.begin(), manifest.files.end(),
                                    [](const SampleFile& f) { return !f.dir && HasPictureExtension(f.path); }))
      continue;
    const std::string previous = manifest.previousFormat.empty() ? "" : "--previous-format " + manifest.previousFormat + " ";
    CliRun run = Cli(std::string("recover ") + (reformatted ? "--method pictures " + previous : "") + "--to " +
                         Quote(tmp / "out") + " " + Quote(copy),
                     tmp / "err.txt");
    EXPECT_EQ(run.status, 0) << ReadAll(tmp / "err.txt");
    EXPECT_NE(run.out.find("The program has recovered "), std::string::npos) << run.out;
    EXPECT_EQ(Sha256Of(copy), before) << "the source volume was written";

    // Hash every recovered file once.
    std::multimap<std::string, std::string> bySha;  // sha256 -> recovered name
    if (!fs::is_directory(tmp / "out")) continue;
    for (const std::string& name : Listing(tmp / "out")) bySha.emplace(Sha256Of(tmp / ("out/" + name)), name);

    int checked = 0;
    for (const SampleFile& f : manifest.files) {
      if (!f.deleted || !f.intact || f.dir) continue;
      if (reformatted && !HasPictureExtension(f.path)) continue;
      ++checked;
      const std::string name = BaseName(f.path);
      auto [from, to] = bySha.equal_range(f.sha256);
      bool found = false;
      std::string recovered;
      for (auto it = from; it != to && !found; ++it) {
        found = reformatted || NameStandsFor(it->second, name);
        recovered = it->second;
      }
      EXPECT_TRUE(found) << f.path << " (" << f.size << " bytes) was not recovered intact";
      if (found && haveIcat && f.mft > 0 && !reformatted) {  // the format left icat no MFT to read
        const std::string peer = tmp / "icat.bin";
        ASSERT_EQ(RunShell("icat " + Quote(copy) + " " + std::to_string(f.mft) + " > " + Quote(peer)).status, 0);
        EXPECT_EQ(ReadAll(peer), ReadAll(tmp / ("out/" + recovered))) << f.path << " differs from icat";
      }
    }
    EXPECT_GT(checked, 0);
  }
}

// The boxes a recovery shows reach stderr under the program's Linux name,
// and no text the user sees there names another system.
TEST(RecoverCli, BoxesCarryTheProductName) {
  TempDir tmp;
  CliRun run = Cli("recover --to " + Quote(tmp / "out") + " --entry 0 " + Quote(SamplePath("fat12.img")), tmp / "err.txt");
  const std::string err = ReadAll(tmp / "err.txt");
  EXPECT_EQ(run.status, 0) << err;
  EXPECT_NE(err.find("\nQuorvel Zevu: The file has been recovered as \""), std::string::npos) << err;
  EXPECT_EQ(err.find("Windows"), std::string::npos) << err;
}

// Names read from a volume cannot leave the destination: long names "../../x",
// "a/b.txt" and ".." written into a FAT volume's directory entries by hand.
TEST(RecoverCli, HostileNamesStayInsideTheDestination) {
  TempDir tmp;
  const std::string image = tmp / "hostile.img";
  ASSERT_EQ(RunShell("mkfs.fat -F 12 -i 1234abcd -C " + Quote(image) + " 1024 >/dev/null 2>&1").status, 0);
  // Files with mixed-case names (so that mtools gives them long-name entries)
  // of the same lengths as the hostile ones.
  struct Planted {
    std::string made, hostile, content;
  } planted[] = {{"AbCdEfG", "../../x", "escape two levels\n"},
                 {"Abc.Txt", "a/b.txt", "slash inside\n"},
                 {"Zz", "..", "dot dot\n"}};
  for (const Planted& p : planted) {
    WriteAll(tmp / "src", p.content + std::string(600, '#'));
    ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mcopy -i " + Quote(image) + " " + Quote(tmp / "src") + " ::/" + p.made).status, 0);
  }
  // Rewrite the UTF-16 characters of each long-name entry, then delete the files.
  std::string bytes = ReadAll(image);
  const size_t rootOffset = (1 + 2 * (static_cast<unsigned char>(bytes[0x16]) | (static_cast<unsigned char>(bytes[0x17]) << 8))) * 512;
  const size_t charOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (const Planted& p : planted) {
    bool patched = false;
    for (size_t e = rootOffset; e < rootOffset + 224 * 32 && !patched; e += 32) {
      if (bytes[e + 11] != 0x0F) continue;
      std::string chars;
      for (size_t i = 0; i < p.made.size(); ++i) chars += bytes[e + charOffsets[i]];
      if (chars != p.made) continue;
      for (size_t i = 0; i < p.hostile.size(); ++i) {
        bytes[e + charOffsets[i]] = p.hostile[i];
        bytes[e + charOffsets[i] + 1] = 0;
      }
      patched = true;
    }
    ASSERT_TRUE(patched) << p.made;
  }
  WriteAll(image, bytes);
  for (const Planted& p : planted)
    ASSERT_EQ(RunShell("MTOOLS_SKIP_CHECK=1 mdel -i " + Quote(image) + " ::/" + p.made).status, 0);
  const std::string before = Sha256Of(image);

  const std::string dest = tmp / "deep/dest";
  CliRun run = Cli("recover --to " + Quote(dest) + " " + Quote(image), tmp / "err.txt");
  EXPECT_EQ(run.status, 0) << ReadAll(tmp / "err.txt");
  EXPECT_EQ(Sha256Of(image), before);

  // Only the destination was written to, and every planted file is inside it.
  EXPECT_EQ(Listing(tmp.path()), (std::vector<std::string>{"deep", "err.txt", "hostile.img", "src"}));
  EXPECT_EQ(Listing(tmp / "deep"), std::vector<std::string>{"dest"});
  std::vector<std::string> recovered = Listing(dest);
  // The scan did list the hostile names; they arrive as safe ones.
  EXPECT_EQ(recovered, (std::vector<std::string>{".._.._x", "a_b.txt", "~~"}));
  std::set<std::string> contents;
  for (const std::string& name : recovered) {
    EXPECT_TRUE(fs::is_regular_file(dest + "/" + name)) << name;
    contents.insert(ReadAll(dest + "/" + name).substr(0, 20));
  }
  for (const Planted& p : planted) EXPECT_EQ(contents.count((p.content + std::string(20, '#')).substr(0, 20)), 1u) << p.hostile;
}

// One --entry: the single-file flow saves it under its own name in DIR; run
// again, the existing file is kept and the command fails; an entry that the
// scan did not find is a usage error.
TEST(RecoverCli, SingleEntryFlow) {
  UnpackedCorpus corpus("7-undel-ntfs.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "third-party volume 7-undel-ntfs.zip not available";
  TempDir tmp;
  const std::string image = corpus.image();

  // The entry numbers as `scan` prints them.
  CliRun list = Cli("scan --format json " + Quote(image));
  ASSERT_EQ(list.status, 0);
  std::istringstream lines(list.out);
  std::string line;
  int entry = -1, n = 0;
  while (std::getline(lines, line)) {
    if (line.find("\"name\":\"frag2.dat\"") != std::string::npos) entry = n;
    ++n;
  }
  ASSERT_GE(entry, 0);

  const std::string dest = tmp / "one";
  CliRun run = Cli("recover --entry " + std::to_string(entry) + " --to " + Quote(dest) + " " + Quote(image),
                   tmp / "err.txt");
  EXPECT_EQ(run.status, 0) << ReadAll(tmp / "err.txt");
  EXPECT_EQ(Listing(dest), std::vector<std::string>{"frag2.dat"});
  EXPECT_EQ(HashOf("md5sum", dest + "/frag2.dat"), "0e80ab84ef0087e60dfc67b88a1cf13e");
  // The box names the whole path of the file written.
  EXPECT_NE(run.out.find("The file has been recovered as \"" + dest + "/frag2.dat\"."), std::string::npos) << run.out;
  std::string err = ReadAll(tmp / "err.txt");
  EXPECT_NE(err.find("Do you want to recover this file?: Do you want to recover the file \""), std::string::npos) << err;

  WriteAll(dest + "/frag2.dat", "mine");
  run = Cli("recover --entry " + std::to_string(entry) + " --to " + Quote(dest) + " " + Quote(image), tmp / "err.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadAll(dest + "/frag2.dat"), "mine");
  err = ReadAll(tmp / "err.txt");
  EXPECT_NE(err.find("Can't recover that file, because a newer file by the same name exists"), std::string::npos) << err;
  EXPECT_NE(err.find("File could not be recovered"), std::string::npos) << err;
  EXPECT_NE(err.find("\\frag2.dat): not recovered: the recovery failed (Can't recover that file, because a newer "
                     "file by the same name exists)"),
            std::string::npos)
      << err;

  run = Cli("recover --entry " + std::to_string(n) + " --to " + Quote(dest) + " " + Quote(image));
  EXPECT_EQ(run.status, 2);
}
