// Whole-volume scans: every sample's listing against its saved expected
// listing, its manifest and The Sleuth Kit's fls; the third-party volumes
// against their answer keys and fls.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

const char* const kSamples[] = {"fat12", "fat16", "fat32", "fat32-card", "fat32-card-formatted", "ntfs"};
// Images of samples/ without a manifest (made for the lower layers' tests).
const char* const kOtherImages[] = {"ntfs_attrdata", "ntfs_split"};

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path);
  while (std::getline(in, part, '\\'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Our name stands for `theirs`: equal, or equal after a lost first letter.
bool SameName(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  if (ours.empty() || ours[0] != '?' || theirs.empty()) return false;
  size_t first = 1;
  while (first < theirs.size() && (static_cast<unsigned char>(theirs[first]) & 0xC0) == 0x80) ++first;
  return ours.substr(1) == theirs.substr(first);
}

// Our directory ("C:\A\B" or "C:\?\B\") stands for the directories `theirs`
// (from the root): component by component, or, after a lost ancestry ("?"),
// the known tail.
bool SameDirectory(const std::string& ours, const std::vector<std::string>& theirs) {
  if (ours.size() < 3 || ours.compare(1, 2, ":\\") != 0) return false;
  std::vector<std::string> parts = SplitPath(ours.substr(3));
  size_t offset = 0;
  if (!parts.empty() && parts[0] == "?") {
    parts.erase(parts.begin());
    if (parts.size() > theirs.size()) return false;
    offset = theirs.size() - parts.size();
  } else if (parts.size() != theirs.size()) {
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i)
    if (!SameName(parts[i], theirs[offset + i])) return false;
  return true;
}

// The listed entry for the file at `path` ("\dir\name") with `size`, or null.
const ListedFile* Listed(const ScanResult& r, const std::string& path, int64_t size) {
  std::vector<std::string> parts = SplitPath(path);
  std::string name = parts.back();
  parts.pop_back();
  for (const ListedFile& f : r.files)
    if (SameName(f.name, name) && SameDirectory(f.directory, parts) && f.size == static_cast<uint64_t>(size))
      return &f;
  return nullptr;
}

// Deleted files (no directories, no orphans, no named streams) as fls lists
// them, with '\' separators and '_' for a lost first letter.
std::vector<std::string> FlsDeletedFiles(const std::string& image, const std::string& type) {
  int status = 0;
  std::string out = RunCommand("fls " + (type.empty() ? "" : "-f " + type + " ") + "-r -d -p '" + image + "'", &status);
  EXPECT_EQ(status, 0) << "fls failed on " << image;
  std::vector<std::string> files;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t star = line.find(" * ");
    size_t tab = line.find(":\t");
    if (star == std::string::npos || tab == std::string::npos) continue;
    std::string kind = line.substr(0, star);
    if (kind != "r/r" && kind != "-/r") continue;
    std::string path = line.substr(tab + 2);
    if (path.rfind("$OrphanFiles", 0) == 0) continue;
    if (path.find(':') != std::string::npos) continue;  // a named data stream
    for (char& c : path)
      if (c == '/') c = '\\';
    files.push_back(path);
  }
  return files;
}

// Our entries in fls's form: path from the root, '_' for '?'.
std::multiset<std::string> AsFlsPaths(const ScanResult& r) {
  std::multiset<std::string> paths;
  for (const ListedFile& f : r.files) {
    std::string dir = f.directory.substr(3);
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    std::string path = dir + f.name;
    for (char& c : path)
      if (c == '?') c = '_';
    paths.insert(path);
  }
  return paths;
}

void ExpectFlsFilesListed(const ScanResult& r, const std::string& image, const std::string& type) {
  std::multiset<std::string> ours = AsFlsPaths(r);
  for (const std::string& path : FlsDeletedFiles(image, type)) {
    auto it = ours.find(path);
    EXPECT_NE(it, ours.end()) << path << " (listed by fls) is not in our listing:\n" << r.savedList;
    if (it != ours.end()) ours.erase(it);
  }
}

std::string TskType(const std::string& filesystem) {
  std::string t = filesystem;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

class ScanOfSample : public ::testing::TestWithParam<const char*> {
 protected:
  TimeZoneScope utc_{"UTC"};  // NTFS times are shown in local time
};

void ExpectSavedListing(const std::string& sample) {
  ScanResult r = ScanImage(SamplePath(sample + ".img"));
  EXPECT_EQ(r.outcome, ScanOutcome::Completed);
  EXPECT_TRUE(r.volumeFreed);
  std::string expected = ReadWholeFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/expected/" + sample + ".list");
  EXPECT_EQ(r.savedList, expected);
}

TEST_P(ScanOfSample, ListingEqualsTheSavedExpectedListing) { ExpectSavedListing(GetParam()); }

TEST(ScanOfSampleDetails, OtherImagesEqualTheirSavedListings) {
  TimeZoneScope utc("UTC");
  for (const char* image : kOtherImages) {
    SCOPED_TRACE(image);
    ExpectSavedListing(image);
  }
}

TEST_P(ScanOfSample, EveryDeletedFileOfTheManifestIsListed) {
  const std::string sample = GetParam();
  SampleManifest manifest = LoadSampleManifest(sample);
  ScanResult r = ScanImage(SamplePath(sample + ".img"));
  if (manifest.reformatted) {
    EXPECT_TRUE(r.files.empty()) << "a reformatted volume has no deleted entries:\n" << r.savedList;
    return;
  }
  int checked = 0;
  for (const SampleFile& f : manifest.files) {
    if (!f.deleted || f.dir) continue;
    ++checked;
    EXPECT_NE(Listed(r, f.path, f.size), nullptr) << f.path << " (" << f.size << " bytes) not listed:\n" << r.savedList;
  }
  EXPECT_GT(checked, 0);
}

TEST_P(ScanOfSample, EveryDeletedFileFlsListsIsOursToo) {
  const std::string sample = GetParam();
  SampleManifest manifest = LoadSampleManifest(sample);
  ScanResult r = ScanImage(SamplePath(sample + ".img"));
  ExpectFlsFilesListed(r, SamplePath(sample + ".img"), TskType(manifest.filesystem));
}

INSTANTIATE_TEST_SUITE_P(Samples, ScanOfSample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(ScanOfSampleDetails, NtfsRecordNumbersAndConditions) {
  TimeZoneScope utc("UTC");
  SampleManifest manifest = LoadSampleManifest("ntfs");
  ScanResult r = ScanImage(SamplePath("ntfs.img"));
  for (const SampleFile& f : manifest.files) {
    if (!f.deleted || f.dir) continue;
    const ListedFile* e = Listed(r, f.path, f.size);
    ASSERT_NE(e, nullptr) << f.path;
    EXPECT_EQ(e->mft, f.mft) << f.path;
    EXPECT_EQ(e->condition == "Poor", !f.intact) << f.path << " " << e->condition;
  }
  // The directory Lost's record was reused by a plain file: root, then "?\".
  ASSERT_EQ(Find(r, "C:\\?\\", "orphan.txt").size(), 1u) << r.savedList;
}

// ---- Third-party volumes ----

struct KeyFile {
  const char* path;
  int64_t size;
};

TEST(ScanOfCorpus, UndeleteFatAnswerKey) {
  UnpackedCorpus corpus("6-undel-fat.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "corpus volume 6-undel-fat.zip not available";
  ScanResult r = ScanImage(corpus.image());
  const KeyFile key[] = {{"\\sing.dat", 780},        {"\\mult1.dat", 3801},      {"\\frag1.dat", 1584},
                         {"\\frag2.dat", 3873},      {"\\dir1\\mult2.dat", 1715}, {"\\dir1\\dir2\\frag3.dat", 2027}};
  for (const KeyFile& k : key) EXPECT_NE(Listed(r, k.path, k.size), nullptr) << k.path << "\n" << r.savedList;
  EXPECT_EQ(r.files.size(), std::size(key)) << r.savedList;
}

TEST(ScanOfCorpus, UndeleteNtfsAnswerKey) {
  TimeZoneScope utc("UTC");
  UnpackedCorpus corpus("7-undel-ntfs.zip");
  if (corpus.image().empty()) GTEST_SKIP() << "corpus volume 7-undel-ntfs.zip not available";
  ScanResult r = ScanImage(corpus.image());
  struct NtfsKey {
    const char* path;
    int64_t size;
    int32_t mft;
  };
  // The key's mult1.dat:ADS is a named stream: only unnamed data is listed.
  const NtfsKey key[] = {{"\\res1.dat", 101, 37},        {"\\sing1.dat", 780, 31},
                         {"\\mult1.dat", 3801, 32},      {"\\frag1.dat", 1584, 29},
                         {"\\frag2.dat", 3873, 30},      {"\\dir1\\mult2.dat", 1715, 36},
                         {"\\dir1\\dir2\\frag3.dat", 2027, 35}};
  for (const NtfsKey& k : key) {
    const ListedFile* e = Listed(r, k.path, k.size);
    ASSERT_NE(e, nullptr) << k.path << "\n" << r.savedList;
    EXPECT_EQ(e->mft, k.mft) << k.path;
  }
  // dir3's record now holds res1.dat: the path is the root and "?\".
  auto sing2 = Find(r, "C:\\?\\", "sing2.dat");
  ASSERT_EQ(sing2.size(), 1u) << r.savedList;
  EXPECT_EQ(sing2[0].size, 1005u);
  EXPECT_EQ(Find(r, "C:\\", "res1.dat")[0].condition, "Excellent");
  // Made on 29 February 2004: every date must say so.
  for (const std::string& line : {r.savedList}) {
    std::istringstream in(line);
    std::string row;
    while (std::getline(in, row)) {
      std::vector<std::string> fields;
      std::istringstream cells(row);
      std::string cell;
      while (std::getline(cells, cell, '\t')) fields.push_back(cell);
      ASSERT_EQ(fields.size(), 6u) << row;
      EXPECT_EQ(fields[3].rfind("2004/2/29 ", 0), 0u) << row;
    }
  }
  EXPECT_EQ(r.files.size(), std::size(key) + 1) << r.savedList;
}

TEST(ScanOfCorpus, DeletedDirectoryVolumesAgainstFls) {
  struct Case {
    const char* file;
    const char* type;
  };
  const Case cases[] = {{"fat_deleted_dir.raw.gz", "fat32"}, {"fat_deleted_dir_2.raw.gz", "fat16"},
                        {"fat16_moved.raw.gz", "fat16"},     {"9-fat-label.zip", "fat16"},
                        {"2-kwsrch-fat.zip", "fat16"},       {"6-undel-fat.zip", "fat16"},
                        {"7-undel-ntfs.zip", "ntfs"},        {"ntfs3_attrlist.raw.gz", "ntfs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UnpackedCorpus corpus(c.file);
    if (corpus.image().empty()) GTEST_SKIP() << "corpus volume " << c.file << " not available";
    ScanResult r = ScanImage(corpus.image());
    EXPECT_EQ(r.outcome, ScanOutcome::Completed);
    if (std::string(c.file) == "6-undel-fat.zip") {
      // fls lists frag3.dat also under the deleted _P1 directory, an older
      // directory whose cluster dir1\dir2 took over; we list it once, where it was.
      std::vector<std::string> fls = FlsDeletedFiles(corpus.image(), c.type);
      std::multiset<std::string> ours = AsFlsPaths(r);
      for (const std::string& path : fls) {
        if (path.find("_P1") == std::string::npos) {
          EXPECT_EQ(ours.count(path), 1u) << path;
        }
      }
    } else {
      ExpectFlsFilesListed(r, corpus.image(), c.type);
    }
  }
}

}  // namespace
