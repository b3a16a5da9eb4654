// The committed sample volumes agree with their manifests, checked against
// The Sleuth Kit (fls, istat, icat) as an independent reader; and the helpers
// that the whole-volume tests share do what they say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/sample_support.h"
#include "base/le_reader.h"

namespace {

// The parameters of the Sample suite at the end. Each name needs a manifest under samples/, whose
// image must be called <name>.img.
const std::vector<std::string> kSamples = {"fat12", "fat16", "fat32", "ntfs", "fat32-card", "fat32-card-formatted"};

// ---------------------------------------------------------------------------
TEST(Sha256, KnownDigestsAndSha256sum) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padded block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << '"' << c.input << '"';

  // Lengths around the block edges, against the system's sha256sum.
  for (size_t length : {55u, 63u, 64u, 65u, 119u, 120u, 1000u, 70001u}) {
    // 55 data bytes, one padding byte and eight length bytes fill a block of 64 exactly, so 55 is
    // the longest one-block message. In the same way 119 = 64 + 55 still fits two blocks and 120
    // needs a third.
    std::string data(length, '\0');
    // Mixing the length into the pattern gives each length different bytes, zero bytes among them.
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 131 + length) & 0xFF);
    // An array and not a literal, because mkstemp writes the final name into it.
    char path[] = "/tmp/quorvel-sha-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
    // sha256sum prints the 64 hex digits first and the file name after them. If the command fails
    // the string is empty and the comparison below reports it.
    std::string expected = RunCommand(std::string("sha256sum ") + path).substr(0, 64);
    ::unlink(path);
    EXPECT_EQ(Sha256Hex(data), expected) << "length " << length;
  }
}

TEST(RunCommand, CapturesOutputAndStatus) {
  // RunCommand never sets -2, so a status left untouched would show up.
  int status = -2;
  EXPECT_EQ(RunCommand("printf 'a\\nb'; exit 3", &status), "a\nb");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(RunCommand("true", &status), "");
  EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------------------
TEST(SampleManifest, ReadsEveryField) {
  // The raw string passes its backslashes on to the JSON reader, so the escapes are decoded by the
  // parser and not by the compiler. "extra" is a member the parser doesn't know and has to pass
  // over.
  SampleManifest m = ParseSampleManifest(R"({
    "image": "x.img", "filesystem": "NTFS", "bytes_per_sector": 512, "bytes_per_cluster": 4096,
    "reformatted": true, "extra": [1, {"a": null}],
    "files": [
      {"path": "\\Docs\\R\u00e9sum\u00e9 \"1\".txt", "size": 2500, "mtime": "2005-04-01T10:06:00Z",
       "deleted": true, "first_cluster": null, "mft": 75, "sha256": "ab", "intact": false,
       "notes": "a\tb \ud83d\ude00"},
      {"path": "\\Docs", "size": 0, "mtime": "2005-04-02T09:30:00Z", "deleted": false,
       "first_cluster": 12, "mft": null, "sha256": "", "intact": true, "notes": "", "dir": true}
    ]})");
  EXPECT_EQ(m.image, "x.img");
  EXPECT_EQ(m.filesystem, "NTFS");
  EXPECT_EQ(m.bytesPerSector, 512);
  EXPECT_EQ(m.bytesPerCluster, 4096);
  EXPECT_TRUE(m.reformatted);
  ASSERT_EQ(m.files.size(), 2u);
  const SampleFile& f = m.files[0];
  EXPECT_EQ(f.path, "\\Docs\\R\xC3\xA9sum\xC3\xA9 \"1\".txt");
  EXPECT_EQ(f.size, 2500);
  EXPECT_EQ(f.mtime, "2005-04-01T10:06:00Z");
  EXPECT_TRUE(f.deleted);
  // A null in the manifest arrives as -1.
  EXPECT_EQ(f.firstCluster, -1);
  EXPECT_EQ(f.mft, 75);
  EXPECT_EQ(f.sha256, "ab");
  EXPECT_FALSE(f.intact);
  // The first file has no "dir" member, so this checks the default.
  EXPECT_FALSE(f.dir);
  EXPECT_EQ(f.notes, "a\tb \xF0\x9F\x98\x80");
  EXPECT_EQ(m.files[1].firstCluster, 12);
  EXPECT_EQ(m.files[1].mft, -1);
  EXPECT_TRUE(m.files[1].dir);
}

TEST(SampleManifest, RefusesWhatIsNotAManifest) {
  // Path and size are pasted in as raw JSON text, which lets a case plant a bad escape, a fraction
  // or a quoted number. In the C++ source "\\\\a" is \\a in the JSON and \a once parsed.
  auto file = [](const std::string& path, const std::string& size) {
    return R"({"path": ")" + path + R"(", "size": )" + size +
           R"(, "mtime": "", "deleted": false, "first_cluster": 2, "mft": null,
               "sha256": "", "intact": true, "notes": ""})";
  };
  auto manifest = [](const std::string& fs, const std::string& files) {
    return R"({"image": "x", "bytes_per_sector": 512, "bytes_per_cluster": 512, "filesystem": ")" + fs +
           R"(", "files": [)" + files + "]}";
  };
  // Shared by several refused cases, and parsed successfully at the end of the test. That shows
  // those cases fail for their one defect and not because the template is broken.
  const std::string good = file("\\\\a", "1");
  const std::string cases[] = {
      "",
      "[]",
      manifest("FAT12", good).substr(0, 60),               // cut short
      manifest("FAT12", good) + " x",                      // text after the end
      manifest("EXT4", good),                              // unknown file system
      manifest("FAT12", R"({"path": "\\a"})"),           // fields missing
      manifest("FAT12", file("\\\\a", "1.5")),          // not a whole number
      manifest("FAT12", file("\\\\a", "\"1\"")),      // a string for a number
      manifest("FAT12", file("\\\\q\\x", "1")),       // unknown escape
      manifest("FAT12", file("\\ud800", "1")),           // lone surrogate
      manifest("FAT12", file("a\tb", "1")),               // raw control character
      std::string(100, '[') + std::string(100, ']'),       // nested too deeply
  };
  for (const std::string& text : cases) EXPECT_THROW(ParseSampleManifest(text), std::runtime_error) << text;
  SampleManifest m = ParseSampleManifest(manifest("FAT12", good));
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].path, "\\a");
}

// ---------------------------------------------------------------------------
TEST(UnpackedCorpus, UnpacksZipAndGzipAndCleansUp) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus folder";
  struct Case {
    const char* file;
    uintmax_t size;
    const char* answerKey;  // a file the zip brings along, or nullptr
  } cases[] = {
      {"6-undel-fat.zip", 6160384, "results.txt"},
      {"fat16_moved.raw.gz", 16u << 20, nullptr},
  };
  for (const Case& c : cases) {
    // Declared outside the inner block so that the path outlives the object whose destructor is
    // being tested.
    std::string dir;
    {
      UnpackedCorpus corpus(c.file);
      ASSERT_FALSE(corpus.image().empty()) << c.file;
      dir = corpus.dir();
      EXPECT_EQ(std::filesystem::file_size(corpus.image()), c.size) << c.file;
      if (c.answerKey) {
        // Looked for beside the image and not in dir(), as the zip may unpack into a subfolder.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(corpus.image()).parent_path() / c.answerKey));
      }
    }
    EXPECT_FALSE(std::filesystem::exists(dir)) << c.file;
  }
  // The constructor returns before it makes a folder when the file does not exist.
  UnpackedCorpus missing("no-such-volume.zip");
  EXPECT_TRUE(missing.image().empty());
}

// ---------------------------------------------------------------------------
// What fls lists: one line per entry.
struct Listed {
  std::string path;  // with '/' separators, as fls prints it
  int64_t inode;
  bool deleted;
  bool dir;
};

// Runs fls over the whole tree with full paths and turns each line that fits the pattern into a
// Listed. Lines that don't fit are dropped, and a failed command gives an empty list.
std::vector<Listed> Fls(const std::string& image, const std::string& tskType) {
  // For a line such as "r/r * 75-128-1:", a tab and "dir/name", the groups are the type, the
  // deletion star, the number 75 and the path. The part [^:]* passes over whatever stands between
  // the number and the colon.
  static const std::regex line(R"(^(\S+) (\* )?(\d+)[^:]*:\t(.*)$)");
  std::vector<Listed> out;
  std::string text = RunCommand("fls " + tskType + "-r -p '" + image + "'");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Takes in a last line without a newline.
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    std::string one = text.substr(start, end - start);
    if (std::regex_match(one, m, line))
      out.push_back({m[4].str(), std::stoll(m[3].str()), m[2].matched, m[1].str().back() == 'd'});
    start = end + 1;
  }
  return out;
}

// "\dir\name" -> "dir/name".
std::string FlsForm(const std::string& windowsPath) {
  std::string p = windowsPath.substr(windowsPath.starts_with('\\') ? 1 : 0);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// fls shows the lost first letter of a deleted short name as '_'.
bool SamePath(const std::string& listed, const std::string& wanted) {
  // Gives at least one part: a name without a slash comes back whole.
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0, slash;
    while ((slash = s.find('/', start)) != std::string::npos) {
      parts.push_back(s.substr(start, slash - start));
      start = slash + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
  };
  std::vector<std::string> a = split(listed), b = split(wanted);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Works on each part of the path, so deleted folders match too: "_OCS/_ILE.TXT" fits
    // "DOCS/FILE.TXT". Only a '_' on the listed side is excused, and the rest of the part must be
    // equal.
    bool lostLetter = !a[i].empty() && a[i][0] == '_' && !b[i].empty() && a[i].substr(1) == b[i].substr(1);
    if (a[i] != b[i] && !lostLetter) return false;
  }
  return true;
}

// Accepts both separators, so it serves the manifest's paths as well as those of fls.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The FAT of an image and the data reads of a deleted file: consecutive
// clusters from the first, passing over clusters the FAT marks in use after it.
class FatImage {
 public:
  // Reads the layout from the boot sector. The string passed in must stay alive as long as this
  // object, which works on its bytes.
  explicit FatImage(const std::string& bytes) : img_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {
    bps_ = le16(img_, 11);
    spc_ = le8(img_, 13);
    uint32_t reserved = le16(img_, 14);
    uint32_t fats = le8(img_, 16);
    uint32_t rootEntries = le16(img_, 17);
    // A 16-bit total of zero means that the 32-bit field holds the count.
    uint32_t total = le16(img_, 19) ? le16(img_, 19) : le32(img_, 32);
    uint32_t spf = le16(img_, 22);
    // FAT32 leaves the 16-bit FAT size at zero and keeps the real one in a 32-bit field.
    fat32_ = spf == 0;
    if (fat32_) spf = le32(img_, 36);
    fatOffset_ = uint64_t{reserved} * bps_;
    // Rounds up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes. FAT32 has
    // no fixed root directory, so zero entries give zero sectors.
    uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bps_ - 1) / bps_;
    dataOffset_ = (reserved + uint64_t{fats} * spf + rootSectors) * bps_;
    clusters_ = (uint64_t{total} * bps_ - dataOffset_) / (uint64_t{bps_} * spc_);
    // FAT12 and FAT16 are told apart by the number of clusters alone, with fewer than 4085 meaning
    // FAT12.
    bits_ = fat32_ ? 32 : clusters_ < 4085 ? 12 : 16;
  }

  int Bits() const { return bits_; }

  uint32_t Entry(uint64_t c) const {
    // Two FAT12 entries share three bytes. Entry 2 starts at byte 3 and takes the low 12 bits;
    // entry 3 starts at byte 4 and takes the high 12.
    if (bits_ == 12) {
      uint16_t v = le16(img_, fatOffset_ + c * 3 / 2);
      return (c & 1) ? v >> 4 : v & 0xFFF;
    }
    if (bits_ == 16) return le16(img_, fatOffset_ + c * 2);
    // The top four bits of a FAT32 entry are reserved and not part of the value.
    return le32(img_, fatOffset_ + c * 4) & 0x0FFFFFFF;
  }

  // Deleting a file clears its chain, so the clusters after the first are guessed: from cluster 5,
  // with 6 in use and 7 free, it reads 5 and 7. The first cluster is read without looking at its
  // entry, so a file overwritten there yields the new data. A first cluster below 2 gives an empty
  // result.
  std::string ReadDeleted(uint64_t first, uint64_t size) const {
    std::string out;
    uint64_t clusterBytes = uint64_t{bps_} * spc_;
    uint64_t c = first;
    while (out.size() < size && c >= 2 && c < clusters_ + 2) {
      uint64_t off = dataOffset_ + (c - 2) * clusterBytes;
      // Stops at a cluster that reaches past the image, which leaves the data shorter than size.
      if (!Fits(img_, off, clusterBytes)) break;
      out.append(reinterpret_cast<const char*>(img_.data() + off), clusterBytes);
      ++c;
      while (c >= 2 && c < clusters_ + 2 && Entry(c) != 0) ++c;
    }
    // Whole clusters were appended, so the slack behind the file's end is cut off.
    if (out.size() > size) out.resize(size);
    return out;
  }

 private:
  ByteSpan img_;
  uint32_t bps_ = 0, spc_ = 0;
  bool fat32_ = false;
  int bits_ = 0;
  // Cluster numbers start at 2, so the valid ones run from 2 to clusters_ + 1.
  uint64_t fatOffset_ = 0, dataOffset_ = 0, clusters_ = 0;
};

class Sample : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    manifest_ = LoadSampleManifest(GetParam());
    image_ = SamplePath(manifest_.image);
    // The trailing space separates the option from whatever the command line adds next. When
    // empty, the tools detect the file system themselves.
    tskType_ = manifest_.filesystem == "FAT32" ? "-f fat32 " : "";
  }
  SampleManifest manifest_;
  std::string image_;
  std::string tskType_;
};

TEST_P(Sample, BootSectorIsTheManifestsFileSystem) {
  EXPECT_EQ(manifest_.image, GetParam() + ".img");
  std::string bytes = ReadWholeFile(image_);
  ASSERT_GE(bytes.size(), 512u);
  EXPECT_LE(bytes.size(), 16u << 20) << "samples stay small";
  ByteSpan boot(reinterpret_cast<const uint8_t*>(bytes.data()), 512);
  EXPECT_EQ(le16(boot, 510), 0xAA55);
  EXPECT_EQ(le16(boot, 11), manifest_.bytesPerSector);
  // The boot sector stores sectors per cluster, so the product with the sector size is what the
  // manifest records.
  EXPECT_EQ(int64_t{le8(boot, 13)} * le16(boot, 11), manifest_.bytesPerCluster);
  if (manifest_.filesystem == "NTFS") {
    EXPECT_EQ(bytes.substr(3, 8), "NTFS    ");
  } else {
    FatImage fat(bytes);
    EXPECT_EQ("FAT" + std::to_string(fat.Bits()), manifest_.filesystem);
    EXPECT_EQ(le16(boot, 22) == 0, manifest_.filesystem == "FAT32");
  }
}

TEST_P(Sample, EntriesAreListedWhereTheManifestSays) {
  std::vector<Listed> listed = Fls(image_, tskType_);
  // For a reformatted sample the loop only checks that paths are absent, which an empty listing
  // would satisfy without proving anything.
  ASSERT_FALSE(listed.empty());
  for (const SampleFile& f : manifest_.files) {
    std::string wanted = FlsForm(f.path);
    std::optional<Listed> hit;
    for (const Listed& l : listed) {
      // A FAT entry in a directory cluster nothing points to any more is
      // listed among the orphans.
      bool same = manifest_.filesystem == "NTFS"
                      ? l.inode == f.mft
                      : SamePath(l.path, wanted) || SamePath(l.path, "$OrphanFiles/" + BaseName(wanted));
      // The deletion state must agree too, so a live file and a deleted one of the same name
      // aren't mixed up. Of several matches the last one stays.
      if (same && l.deleted == f.deleted) hit = l;
    }
    if (manifest_.reformatted) {
      // Nothing is left where the files were; only the lost folders turn up.
      for (const Listed& l : listed) EXPECT_FALSE(SamePath(l.path, wanted)) << f.path;
      continue;
    }
    ASSERT_TRUE(hit.has_value()) << f.path << (f.deleted ? " (deleted)" : " (live)");
    EXPECT_EQ(hit->dir, f.dir) << f.path;
    // On NTFS the record is the key; its name is the file's, and its path
    // is the file's unless the directory's record was reused (an orphan).
    if (manifest_.filesystem == "NTFS") {
      EXPECT_EQ(BaseName(hit->path), BaseName(wanted)) << f.path;
      if (hit->path != wanted) {
        EXPECT_EQ(hit->path, "$OrphanFiles/" + BaseName(wanted)) << f.path;
      }
    }
    // The time of the entry, as istat reads it in UTC.
    std::string stat = RunCommand("TZ=UTC istat " + tskType_ + "'" + image_ + "' " + std::to_string(hit->inode));
    std::smatch m;
    // The label differs between FAT and NTFS output. Only the date and the time to the second are
    // captured; a fraction or zone after them is ignored.
    static const std::regex written(R"((?:Written|File Modified):\s*(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d))");
    ASSERT_TRUE(std::regex_search(stat, m, written)) << f.path;
    EXPECT_EQ(m[1].str() + "T" + m[2].str() + "Z", f.mtime) << f.path;
  }
}

TEST_P(Sample, DataReadsBackAsRecorded) {
  std::string bytes = ReadWholeFile(image_);
  // Filled for FAT images only, and later also used as the test for FAT. It works on bytes, which
  // is declared first and so outlives it.
  std::optional<FatImage> fat;
  if (manifest_.filesystem != "NTFS") fat.emplace(bytes);
  // A reformatted volume no longer lists the old files, so their numbers must come from the
  // manifest.
  std::vector<Listed> listed = manifest_.reformatted ? std::vector<Listed>{} : Fls(image_, tskType_);
  for (const SampleFile& f : manifest_.files) {
    if (f.dir) continue;
    std::string data;
    // Deleted FAT files go through the reader above, as their chains are gone. Live files, and
    // both live and deleted ones on NTFS, are read by icat through their inode.
    if (fat && f.deleted) {
      // -1 would turn into a huge cluster number in the cast below. Zero is allowed, as an empty
      // file has no cluster.
      ASSERT_GE(f.firstCluster, 0) << f.path;
      data = fat->ReadDeleted(static_cast<uint64_t>(f.firstCluster), static_cast<uint64_t>(f.size));
    } else {
      // On NTFS the record number is the inode. On FAT the manifest has none, so the loop takes it
      // from the live entry with the same path.
      int64_t inode = f.mft;
      for (const Listed& l : listed)
        if (fat && !l.deleted && SamePath(l.path, FlsForm(f.path))) inode = l.inode;
      ASSERT_GT(inode, 0) << f.path;
      data = RunCommand("icat " + tskType_ + "'" + image_ + "' " + std::to_string(inode));
    }
    if (f.intact) {
      EXPECT_EQ(static_cast<int64_t>(data.size()), f.size) << f.path;
      EXPECT_EQ(Sha256Hex(data), f.sha256) << f.path;
    } else {
      // A file marked as not intact must really differ, or the sample would not show the damage it
      // was made for. Its length is not checked.
      EXPECT_NE(Sha256Hex(data), f.sha256) << f.path << " was meant to be overwritten";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Sample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so "fat32-card" runs as "fat32_card".
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
