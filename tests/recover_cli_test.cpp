// quorvel-cli recover from end to end: the scan, the multi-file and single-file
// flows, the sample volumes' deleted files against their manifests (and icat
// for NTFS records), hostile names on a crafted FAT volume, and the source
// image left as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "recover_test_support.h"

using namespace recover_test;

namespace {

const std::string kCli = QUORVEL_CLI;
const std::string kSamples = std::string(QUORVEL_SOURCE_DIR) + "/samples";

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun Cli(const std::string& arguments, const std::string& errFile = "/dev/null") {
  CommandResult r = RunShell(Quote(kCli) + " " + arguments + " 2>" + Quote(errFile));
  return {r.status, r.output};
}

struct ManifestFile {
  std::string path;  // "\dir\name" on the volume
  uint32_t size = 0;
  bool deleted = false, intact = false, dir = false;
  std::string sha256;
  int64_t mft = -1;
};

// A JSON string literal starting at text[i] (the opening quote); i ends past it.
std::string JsonStringAt(const std::string& text, size_t& i) {
  std::string out;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'u' && i + 4 < text.size()) {
      unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (code >= 0xD800 && code < 0xDC00 && i + 6 < text.size() && text[i + 1] == '\\') {
        unsigned low = static_cast<unsigned>(std::stoul(text.substr(i + 3, 4), nullptr, 16));
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
  }
  ++i;
  return out;
}

// The manifest's "files": flat objects of strings, numbers, booleans and nulls.
std::vector<ManifestFile> ReadManifest(const std::string& path) {
  const std::string text = ReadAll(path);
  std::vector<ManifestFile> files;
  size_t i = text.find("\"files\"");
  if (i == std::string::npos) return files;
  i = text.find('[', i);
  ManifestFile current;
  std::string key;
  bool inObject = false, expectKey = true;
  while (i != std::string::npos && i < text.size()) {
    char c = text[i];
    if (c == ']' && !inObject) break;
    if (c == '{') {
      current = ManifestFile{};
      inObject = true;
      expectKey = true;
      ++i;
    } else if (c == '}') {
      files.push_back(current);
      inObject = false;
      ++i;
    } else if (c == ':') {
      expectKey = false;
      ++i;
    } else if (c == ',') {
      expectKey = true;
      ++i;
    } else if (c == '"') {
      std::string value = JsonStringAt(text, i);
      if (expectKey) {
        key = value;
      } else if (key == "path") {
        current.path = value;
      } else if (key == "sha256") {
        current.sha256 = value;
      }
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
      size_t end = i;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '.')) ++end;
      const std::string word = text.substr(i, end - i);
      if (key == "size") current.size = static_cast<uint32_t>(std::stoul(word));
      if (key == "deleted") current.deleted = word == "true";
      if (key == "intact") current.intact = word == "true";
      if (key == "dir") current.dir = word == "true";
      if (key == "mft" && word != "null") current.mft = std::stoll(word);
      i = end;
    } else {
      ++i;
    }
  }
  return files;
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
  std::vector<std::string> manifests;
  for (const auto& e : fs::directory_iterator(kSamples)) {
    std::string p = e.path().string();
    if (p.size() > 14 && p.substr(p.size() - 14) == ".manifest.json") manifests.push_back(p);
  }
  std::sort(manifests.begin(), manifests.end());
  ASSERT_FALSE(manifests.empty());
  const bool haveIcat = HaveTool("icat");

  for (const std::string& manifest : manifests) {
    const std::string image = manifest.substr(0, manifest.size() - 14) + ".img";
    SCOPED_TRACE(image);
    if (!fs::exists(image)) continue;
    TempDir tmp;
    // Work on a copy, so that a recovery that wrote to its source would show.
    const std::string copy = tmp / "volume.img";
    fs::copy_file(image, copy);
    const std::string before = HashOf("sha256sum", copy);

    // A quick-formatted volume lost its directories: its files come back by
    // picture rescue, under names of the rescue's own.
    const std::string text = ReadAll(manifest);
    const bool reformatted = text.find("\"reformatted\": true") != std::string::npos;
    CliRun run = Cli(std::string("recover ") + (reformatted ? "--method pictures " : "") + "--to " +
                         Quote(tmp / "out") + " " + Quote(copy),
                     tmp / "err.txt");
    if (reformatted && ReadAll(tmp / "err.txt").find("not available") != std::string::npos) continue;
    EXPECT_EQ(run.status, 0) << ReadAll(tmp / "err.txt");
    EXPECT_NE(run.out.find("The program has recovered "), std::string::npos) << run.out;
    EXPECT_EQ(HashOf("sha256sum", copy), before) << "the source volume was written";

    // Hash every recovered file once.
    std::multimap<std::string, std::string> bySha;  // sha256 -> recovered name
    if (!fs::is_directory(tmp / "out")) continue;
    {
      // One sha256sum run for all of them: "HASH  NAME" lines.
      std::istringstream sums(RunShell("cd " + Quote(tmp / "out") + " && sha256sum -- *").output);
      std::string line;
      while (std::getline(sums, line))
        if (line.size() > 66) bySha.emplace(line.substr(0, 64), line.substr(66));
    }

    int checked = 0;
    for (const ManifestFile& f : ReadManifest(manifest)) {
      if (!f.deleted || !f.intact || f.dir) continue;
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
      if (found && haveIcat && f.mft > 0) {
        const std::string peer = tmp / "icat.bin";
        ASSERT_EQ(RunShell("icat " + Quote(copy) + " " + std::to_string(f.mft) + " > " + Quote(peer)).status, 0);
        EXPECT_EQ(ReadAll(peer), ReadAll(tmp / ("out/" + recovered))) << f.path << " differs from icat";
      }
    }
    EXPECT_GT(checked, 0);
  }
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
  const std::string before = HashOf("sha256sum", image);

  const std::string dest = tmp / "deep/dest";
  CliRun run = Cli("recover --to " + Quote(dest) + " " + Quote(image), tmp / "err.txt");
  EXPECT_EQ(run.status, 0) << ReadAll(tmp / "err.txt");
  EXPECT_EQ(HashOf("sha256sum", image), before);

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
  const std::string archive = CorpusPath("7-undel-ntfs.zip");
  if (!fs::exists(archive)) GTEST_SKIP() << "third-party volume not available: " << archive;
  TempDir tmp;
  const std::string image = UnpackCorpus(archive, tmp.path(), ".dd");
  ASSERT_FALSE(image.empty());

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
  EXPECT_NE(run.out.find("The file has been recovered as \"frag2.dat\"."), std::string::npos) << run.out;
  std::string err = ReadAll(tmp / "err.txt");
  EXPECT_NE(err.find("Do you want to recover this file?: Do you want to recover the file \""), std::string::npos) << err;

  WriteAll(dest + "/frag2.dat", "mine");
  run = Cli("recover --entry " + std::to_string(entry) + " --to " + Quote(dest) + " " + Quote(image), tmp / "err.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadAll(dest + "/frag2.dat"), "mine");
  err = ReadAll(tmp / "err.txt");
  EXPECT_NE(err.find("Can't recover that file, because a newer file by the same name exists"), std::string::npos) << err;
  EXPECT_NE(err.find("File could not be recovered"), std::string::npos) << err;

  run = Cli("recover --entry " + std::to_string(n) + " --to " + Quote(dest) + " " + Quote(image));
  EXPECT_EQ(run.status, 2);
}
