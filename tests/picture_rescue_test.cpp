// The picture rescue on real volumes: the camera card of the samples after a
// quick format (its folders survived, so the pictures keep their names), the
// same card with its folder clusters wiped (every picture carved from its
// first cluster), and an NTFS volume whose pictures were deleted. Each
// picture must be listed at its cluster with its exact length, size in
// pixels and time, and come back byte-exact through quorvel-cli recover.
// Then the picture step's own rules: one entry per picture, the merge with a
// record's entry in both orders, the pattern.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "picture/picture_analyzer.h"
#include "picture/picture_source.h"
#include "ntfs/volume_load.h"
#include "ntfs/volume_session.h"
#include "scan/cluster_reader.h"
#include "scan/picture_steps.h"
#include "scan/picture_volume_source.h"
#include "volume/drive_table.h"
#include "volume/raw_io.h"
#include "volume/vcb.h"
#include "scan/picture_start.h"
#include "tests/picture_test_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"
#include "base/le_reader.h"

namespace {

// One entry of the list, with the picture columns.
struct Picture {
  std::string name;
  std::string directory;
  uint64_t size = 0;
  std::string time;  // "YYYY-MM-DDTHH:MM:SS", "" for none
  std::string condition;
  int32_t firstCluster = -1;
  int32_t mft = -1;
  int width = 0;
  int height = 0;
  uint64_t damagedAt = 0;
  VolumeExtents extents;  // a picture found in pieces: its clusters
};

std::string TimeText(uint32_t low, uint32_t high) {
  if (low == 0 && high == 0) return "";
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(FILETIME{low, high}, st)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return text;
}

// A picture rescue of `image` in this process, the volume taken as it is now.
std::vector<Picture> RescuePictures(const std::string& image, const std::string& pattern = "") {
  TimeZoneScope utc("UTC");
  ScriptedInterface ui;
  ui.filesystemFormatAnswers.push_back(FilesystemFormatAnswer{0, 0});
  ui.listStyleAnswers.push_back(1);
  DriveTable drives;
  const char letter = drives.Attach(image);
  EXPECT_NE(letter, 0) << image;
  COrvaneDoc doc;
  doc.operation.drives = &drives;
  doc.request.driveRoot = std::string(1, letter) + ":\\";
  doc.request.scanMethod = ScanMethod::PictureRescue;
  doc.request.filePattern = pattern;
  doc.request.namePattern.Compile(doc.request.filePattern);
  ScanDrives(doc, nullptr);
  EXPECT_EQ(doc.operation.lastScanOutcome, ScanOutcome::Completed);
  EXPECT_FALSE(doc.operation.DefragInProgress());
  const FoundFileList& list = doc.foundFileList;
  std::vector<Picture> pictures;
  for (size_t i = 0; i < list.size(); ++i) {
    Picture p;
    p.name = list.fileNameArray[i];
    p.directory = list.fileDirArray[i];
    p.size = list.fileSizeArray[i];
    p.time = TimeText(list.fileTimeLowArray[i], list.fileTimeHighArray[i]);
    p.condition = ConditionText(list.conditionArray[i]);
    if (const VolumeExtents* extents = list.ExtentsOf(i)) p.extents = *extents;
    p.firstCluster = list.firstClusterArray[i];
    p.mft = list.mftNumArray[i];
    p.width = list.pictureWidthArray[i];
    p.height = list.pictureHeightArray[i];
    p.damagedAt = list.pictureDamagedAtArray[i];
    pictures.push_back(p);
  }
  return pictures;
}

// The size in pixels the manifest's notes give ("... JPEG 640x480; ...").
std::pair<int, int> NotedSize(const SampleFile& f) {
  std::smatch m;
  if (!std::regex_search(f.notes, m, std::regex("(\\d+)x(\\d+)"))) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The EXIF time the manifest's notes give ("DateTime 2011:07:16 10:00:00"), as ISO text.
std::string NotedExifTime(const SampleFile& f) {
  std::smatch m;
  if (!std::regex_search(f.notes, m, std::regex("(\\d{4}):(\\d\\d):(\\d\\d) (\\d\\d:\\d\\d:\\d\\d)"))) return "";
  return m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "T" + m[4].str();
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }



std::vector<SampleFile> PictureFiles(const SampleManifest& manifest) {
  std::vector<SampleFile> files;
  for (const SampleFile& f : manifest.files)
    if (!f.dir) files.push_back(f);
  return files;
}

// quorvel-cli recover --method pictures; the SHA-256 of every file written, by count.
std::map<std::string, int> RecoverHashes(const ScratchDir& dir, const std::string& image, const std::string& more = "") {
  const std::string to = dir / "recovered";
  int status = -1;
  const std::string err = dir / "recover.err";
  RunCommand("rm -rf '" + to + "'; TZ=UTC '" + std::string(QUORVEL_CLI) + "' recover --method pictures " + more +
                 " --to '" + to + "' '" + image + "' >/dev/null 2>'" + err + "'",
             &status);
  EXPECT_EQ(status, 0) << ReadWholeFile(err);
  std::map<std::string, int> hashes;
  // Every file recovered (the manifest of the recovery aside).
  const std::string listing =
      RunCommand("find '" + to + "' -type f ! -name recovery.json -print0 | xargs -0 -r sha256sum");
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    hashes[listing.substr(at, 64)]++;
    at = end == std::string::npos ? listing.size() : end + 1;
  }
  return hashes;
}

std::map<std::string, int> ManifestHashes(const std::vector<SampleFile>& files) {
  std::map<std::string, int> hashes;
  for (const SampleFile& f : files) hashes[f.sha256]++;
  return hashes;
}

// Where FAT cluster `cluster` begins in the image (from its boot sector).
uint64_t FatClusterOffset(const std::string& image, uint32_t cluster) {
  const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
  const ByteSpan b(boot.data(), boot.size());
  const uint64_t bytesPerSector = le16(b, 11);
  const uint64_t sectorsPerCluster = b[13];
  const uint64_t reserved = le16(b, 14);
  const uint64_t fats = b[16];
  const uint64_t sectorsPerFat = le16(b, 22) != 0 ? le16(b, 22) : le32(b, 36);
  const uint64_t rootSectors = (le16(b, 17) * 32 + bytesPerSector - 1) / bytesPerSector;
  return (reserved + fats * sectorsPerFat + rootSectors + (cluster - 2) * sectorsPerCluster) * bytesPerSector;
}

// The formatted card copied to `image` with its folders' clusters zeroed:
// only carving finds the pictures. False when the copy failed.
bool CopyCardWithoutFolders(const SampleManifest& manifest, const std::string& image) {
  if (!RunQuietly("cp '" + SamplePath("fat32-card-formatted.img") + "' '" + image + "'")) return false;
  for (const SampleFile& f : manifest.files)
    if (f.dir) WriteBytes(image, FatClusterOffset(image, static_cast<uint32_t>(f.firstCluster)),
                          std::vector<uint8_t>(static_cast<size_t>(manifest.bytesPerCluster), 0));
  return true;
}

const Picture* AtCluster(const std::vector<Picture>& pictures, int64_t cluster) {
  const Picture* found = nullptr;
  for (const Picture& p : pictures)
    if (p.firstCluster == cluster) {
      EXPECT_EQ(found, nullptr) << "two entries at cluster " << cluster;
      found = &p;
    }
  return found;
}

TEST(PictureRescue, FormattedCardKeepsNamesSizesAndTimes) {
  const SampleManifest manifest = LoadSampleManifest("fat32-card-formatted");
  const SampleManifest before = LoadSampleManifest("fat32-card");
  const std::vector<SampleFile> files = PictureFiles(manifest);
  const std::vector<Picture> pictures = RescuePictures(SamplePath("fat32-card-formatted.img"));
  EXPECT_EQ(pictures.size(), files.size());
  for (const SampleFile& f : files) {
    SCOPED_TRACE(f.path);
    const Picture* p = AtCluster(pictures, f.firstCluster);
    ASSERT_NE(p, nullptr);
    // Its folder's cluster survived: its own name, with '?' for the first
    // letter of an entry deleted before the format, in its folder; the
    // folder that stood in the root lost its name with the root.
    std::string name = BaseName(f.path);
    bool deleted = false;
    for (const SampleFile& b : before.files)
      if (b.path == f.path) deleted = b.deleted;
    if (deleted) name[0] = '?';
    EXPECT_EQ(p->name, name);
    const std::string parent = f.path.substr(0, f.path.rfind('\\'));  // "\DCIM\100QZCAM"
    const size_t second = parent.find('\\', 1);
    EXPECT_EQ(p->directory, "C:\\?" + (second == std::string::npos ? "" : parent.substr(second)));
    EXPECT_EQ(p->size, static_cast<uint64_t>(f.size));
    EXPECT_EQ(std::make_pair(p->width, p->height), NotedSize(f));
    EXPECT_EQ(p->time + "Z", f.mtime);  // the directory entry's time
    EXPECT_TRUE(p->condition == "Excellent" || p->condition == "Good" || p->condition == "Poor") << p->condition;
  }
  EXPECT_EQ(RecoverHashes(ScratchDir(), SamplePath("fat32-card-formatted.img")), ManifestHashes(files));
}

TEST(PictureRescue, CardWithoutFoldersIsCarved) {
  const SampleManifest manifest = LoadSampleManifest("fat32-card-formatted");
  const std::vector<SampleFile> files = PictureFiles(manifest);
  ScratchDir dir;
  const std::string image = dir / "card.img";
  ASSERT_TRUE(CopyCardWithoutFolders(manifest, image));

  const std::vector<Picture> pictures = RescuePictures(image);
  EXPECT_EQ(pictures.size(), files.size());
  for (const SampleFile& f : files) {
    SCOPED_TRACE(f.path);
    const Picture* p = AtCluster(pictures, f.firstCluster);
    ASSERT_NE(p, nullptr);
    std::string ext = BaseName(f.path).substr(BaseName(f.path).rfind('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A Photoshop document is named by its slices resource.
    EXPECT_EQ(p->name, ext == ".psd" ? "Holiday.psd" : "?" + ext);
    EXPECT_EQ(p->directory, "C:\\?");
    EXPECT_EQ(p->mft, -1);
    EXPECT_EQ(p->size, static_cast<uint64_t>(f.size));
    EXPECT_EQ(std::make_pair(p->width, p->height), NotedSize(f));
    EXPECT_EQ(p->time, NotedExifTime(f));  // the camera's time, none without EXIF
    EXPECT_EQ(p->condition, "Good");
  }
  EXPECT_EQ(RecoverHashes(dir, image), ManifestHashes(files));
}

// Pictures over 10 MB of every kind on a quick-formatted FAT32 card: each is
// carved from its first cluster with its exact length and size in pixels,
// rated "Good", and comes back byte-exact.
TEST(PictureRescue, LargePicturesOfEveryKindComeBackWhole) {
  if (!RunQuietly("{ command -v convert && command -v exiftool && command -v mcopy && command -v mshowfat; } >/dev/null"))
    GTEST_SKIP() << "ImageMagick, exiftool and mtools are needed";
  ScratchDir dir;
  const std::string d = dir.path();
  const struct {
    const char* file;
    const char* make;
    int width;
    int height;
  } made[] = {
      {"big.jpg", "convert n.ppm -quality 98 big.jpg && exiftool -q -overwrite_original '-DateTimeOriginal=2024:05:06 07:08:09' big.jpg", 2600, 1800},
      {"big.png", "convert n.ppm big.png", 2600, 1800},
      {"big.tif", "convert n.ppm -compress none big.tif", 2600, 1800},
      {"big.psd", "convert n.ppm big.psd", 2600, 1800},
      {"big.bmp", "convert n.ppm bmp3:big.bmp", 2600, 1800},
      {"big.gif", "convert -seed 4 -size 3200x2600 xc: +noise Random -depth 8 -dither None -remap netscape: big.gif", 3200, 2600},
  };
  ASSERT_TRUE(RunQuietly("cd '" + d + "' && convert -seed 3 -size 2600x1800 xc: +noise Random -depth 8 n.ppm"));
  const std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 32, 160 * 1024, "-s 4"));
  std::map<std::string, int> expectedHashes;
  std::map<int64_t, size_t> firstClusters;  // -> index in made
  for (size_t i = 0; i < std::size(made); ++i) {
    ASSERT_TRUE(RunQuietly("cd '" + d + "' && " + made[i].make)) << made[i].file;
    const std::string path = dir / made[i].file;
    const std::string bytes = ReadWholeFile(path);
    ASSERT_GT(bytes.size(), 10'000'000u) << made[i].file;
    expectedHashes[RunCommand("sha256sum '" + path + "'").substr(0, 64)]++;
    ASSERT_TRUE(RunQuietly("mcopy -i '" + image + "' '" + path + "' ::/"));
    const std::string chain = RunCommand("mshowfat -i '" + image + "' ::/" + made[i].file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(chain, m, std::regex(R"(<(\d+)-)"))) << chain;
    firstClusters[std::stoll(m[1].str())] = i;
  }
  // The quick format: a new file system over the same data.
  ASSERT_TRUE(RunQuietly("mkfs.fat -F 32 -s 4 '" + image + "'"));

  const std::vector<Picture> pictures = RescuePictures(image);
  for (const auto& [cluster, i] : firstClusters) {
    SCOPED_TRACE(made[i].file);
    const Picture* p = AtCluster(pictures, cluster);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, ReadWholeFile(dir / made[i].file).size());
    EXPECT_EQ(p->condition, "Good");
    EXPECT_EQ(p->width, made[i].width);
    EXPECT_EQ(p->height, made[i].height);
  }
  for (const Picture& p : pictures)
    if (!firstClusters.count(p.firstCluster)) ADD_FAILURE() << "an entry at cluster " << p.firstCluster << ": " << p.name;
  EXPECT_EQ(RecoverHashes(dir, image), expectedHashes);
}

// Two JPEGs written cluster by cluster in turn (as a camera writing two files
// at once leaves them), then the longer one's rest: each start is listed,
// found in its pieces and rated "Good" with the clusters that make it; none
// whose data would be mixed with the other's is "Good".
TEST(PictureRescue, InterleavedPicturesAreGoodOnlyJoinedWhole) {
  if (!RunQuietly("command -v convert >/dev/null")) GTEST_SKIP() << "ImageMagick is needed";
  ScratchDir dir;
  const std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 32 * 1024, "-s 8"));
  const uint32_t cluster = 4096;
  uint32_t next = 10;
  std::map<int64_t, std::string> starts;  // first cluster -> the picture written there
  for (int pair = 0; pair < 6; ++pair) {
    std::string made[2];
    for (int k = 0; k < 2; ++k) {
      const std::string file = dir / ("p" + std::to_string(pair) + std::to_string(k) + ".jpg");
      ASSERT_TRUE(RunQuietly("convert -seed " + std::to_string(10 * pair + k) + " -size " +
                             std::to_string(240 + 40 * k + 16 * pair) + "x200 plasma:fractal -quality 85 '" + file + "'"));
      made[k] = ReadWholeFile(file);
      ASSERT_GT(made[k].size(), 2 * cluster);
    }
    const uint32_t clusters[2] = {static_cast<uint32_t>((made[0].size() + cluster - 1) / cluster),
                                  static_cast<uint32_t>((made[1].size() + cluster - 1) / cluster)};
    starts[next] = made[0];
    starts[next + 1] = made[1];
    uint32_t done[2] = {0, 0};
    while (done[0] < clusters[0] || done[1] < clusters[1]) {
      for (int k = 0; k < 2; ++k) {
        if (done[k] == clusters[k]) continue;
        std::string piece = made[k].substr(static_cast<size_t>(done[k]) * cluster, cluster);
        piece.resize(cluster, '\0');
        WriteBytes(image, FatClusterOffset(image, next++), std::vector<uint8_t>(piece.begin(), piece.end()));
        ++done[k];
      }
    }
  }

  const std::vector<Picture> pictures = RescuePictures(image);
  EXPECT_EQ(pictures.size(), starts.size());
  const std::vector<uint8_t> card = ReadBytes(image, 0, static_cast<size_t>(FatClusterOffset(image, next)));
  int joined = 0;
  for (const auto& [first, original] : starts) {
    SCOPED_TRACE(first);
    const Picture* p = AtCluster(pictures, first);
    ASSERT_NE(p, nullptr);
    // What a recovery of the entry would write: its clusters, or the
    // consecutive ones from its first.
    const VolumeExtents extents =
        p->extents.empty() ? VolumeExtents{{first, (p->size + cluster - 1) / cluster}} : p->extents;
    std::string written;
    for (const VolumeExtent& e : extents) {
      const uint64_t at = FatClusterOffset(image, static_cast<uint32_t>(e.first));
      const uint64_t end = std::min<uint64_t>(at + e.count * cluster, card.size());
      written.append(card.begin() + static_cast<std::ptrdiff_t>(at), card.begin() + static_cast<std::ptrdiff_t>(end));
    }
    written.resize(std::min<size_t>(written.size(), p->size));
    // "Good" exactly when the picture comes back as made: joined whole, never mixed.
    EXPECT_EQ(p->condition == "Good", written == original) << p->condition;
    EXPECT_EQ(!p->extents.empty(), p->condition == "Good");
    if (written == original) ++joined;
  }
  EXPECT_EQ(joined, static_cast<int>(starts.size()));
}

// A JPEG whose third cluster a later JPEG overwrote: it is "Damaged", and the
// list, the JSON list and the recovery manifest say where its data breaks (at
// that cluster, give or take the little the decoder reads ahead); the later
// JPEG is whole.
TEST(PictureRescue, DamagedPictureSaysWhereItBreaks) {
  if (!RunQuietly("command -v convert >/dev/null")) GTEST_SKIP() << "ImageMagick is needed";
  ScratchDir dir;
  const std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 16 * 1024, "-s 8"));
  const uint32_t cluster = 4096;
  std::string made[2];
  for (int k = 0; k < 2; ++k) {
    const std::string file = dir / ("p" + std::to_string(k) + ".jpg");
    ASSERT_TRUE(RunQuietly("convert -seed " + std::to_string(k + 1) + " -size 400x300 plasma:fractal -quality 90 '" +
                           file + "'"));
    made[k] = ReadWholeFile(file);
    ASSERT_GT(made[k].size(), 4 * cluster);
  }
  WriteBytes(image, FatClusterOffset(image, 10), std::vector<uint8_t>(made[0].begin(), made[0].end()));
  WriteBytes(image, FatClusterOffset(image, 12), std::vector<uint8_t>(made[1].begin(), made[1].end()));

  const std::vector<Picture> pictures = RescuePictures(image);
  const Picture* broken = AtCluster(pictures, 10);
  const Picture* later = AtCluster(pictures, 12);
  ASSERT_NE(broken, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(broken->condition, "Damaged");
  EXPECT_GE(broken->damagedAt, 2 * cluster);
  EXPECT_LE(broken->damagedAt, 2 * cluster + 64);
  EXPECT_LE(broken->damagedAt, broken->size);
  EXPECT_EQ(later->condition, "Good");
  EXPECT_EQ(later->damagedAt, 0u);

  // The same through quorvel-cli: the JSON line, and the manifest of a recovery of it.
  int status = -1;
  const std::string json = RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' scan --method pictures --format json '" +
                                          image + "' 2>/dev/null",
                                      &status);
  EXPECT_EQ(status, 0);
  const std::string damagedField = "\"damagedAt\":" + std::to_string(broken->damagedAt);
  std::smatch line;
  ASSERT_TRUE(std::regex_search(json, line, std::regex(R"(\{[^\n]*"firstCluster":10,[^\n]*)"))) << json;
  EXPECT_NE(line.str().find(damagedField), std::string::npos) << line.str();
  ASSERT_TRUE(std::regex_search(json, line, std::regex(R"(\{[^\n]*"firstCluster":12,[^\n]*)"))) << json;
  EXPECT_EQ(line.str().find("damagedAt"), std::string::npos) << line.str();
  size_t entry = 0;
  while (entry < pictures.size() && pictures[entry].firstCluster != 10) ++entry;
  const std::string to = dir / "out";
  RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' recover --method pictures --entry " + std::to_string(entry) +
                 " --to '" + to + "' '" + image + "' >/dev/null 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  const std::string manifest = ReadWholeFile(to + "/recovery.json");
  EXPECT_NE(manifest.find(damagedField), std::string::npos) << manifest;
}

// A picture start whose header is damaged is still listed: without a length
// it is "Hopeless" (and not recovered by default); the others are untouched.
TEST(PictureRescue, DamagedPictureIsListedHopeless) {
  const SampleManifest manifest = LoadSampleManifest("fat32-card-formatted");
  ScratchDir dir;
  const std::string image = dir / "card.img";
  ASSERT_TRUE(CopyCardWithoutFolders(manifest, image));
  // IMG_0001.JPG (EXIF first, at cluster 5): its TIFF header's byte order
  // "II" spoiled to "IM".
  WriteBytes(image, FatClusterOffset(image, 5) + 13, {'M'});

  const std::vector<Picture> pictures = RescuePictures(image);
  EXPECT_EQ(pictures.size(), PictureFiles(manifest).size());
  const Picture* damaged = AtCluster(pictures, 5);
  ASSERT_NE(damaged, nullptr);
  EXPECT_EQ(damaged->name, "?.jpg");
  EXPECT_EQ(damaged->size, 0u);
  EXPECT_EQ(damaged->condition, "Hopeless");
  for (const Picture& p : pictures) {
    if (p.firstCluster != 5) {
      EXPECT_EQ(p.condition, "Good") << p.firstCluster;
    }
  }
  // Asked for by its number, it is not written as an empty file said to be
  // recovered: the recovery says why nothing was written, and fails.
  size_t entry = 0;
  while (entry < pictures.size() && pictures[entry].firstCluster != 5) ++entry;
  const std::string to = dir / "forced";
  const std::string err = dir / "forced.err";
  int status = 0;
  RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' recover --method pictures --entry " + std::to_string(entry) +
                 " --to '" + to + "' '" + image + "' >/dev/null 2>'" + err + "'",
             &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(ReadWholeFile(err).find("no length was found for the picture; nothing was written"), std::string::npos)
      << ReadWholeFile(err);
  EXPECT_EQ(RunCommand("find '" + to + "' -type f 2>/dev/null"), "");
}

TEST(PictureRescue, NtfsDeletedPicturesByTheirRecords) {
  const SampleManifest manifest = LoadSampleManifest("ntfs-pictures");
  const std::vector<SampleFile> files = PictureFiles(manifest);
  const std::vector<Picture> pictures = RescuePictures(SamplePath("ntfs-pictures.img"));
  for (const SampleFile& f : files) {
    SCOPED_TRACE(f.path);
    std::vector<const Picture*> named;
    for (const Picture& p : pictures)
      if (p.mft == f.mft) named.push_back(&p);
    ASSERT_EQ(named.size(), 1u);
    const Picture& p = *named[0];
    EXPECT_EQ(p.name, BaseName(f.path));
    EXPECT_EQ(p.size, static_cast<uint64_t>(f.size));
    EXPECT_EQ(std::make_pair(p.width, p.height), NotedSize(f));
    EXPECT_NE(p.condition, "Damaged");
    EXPECT_NE(p.condition, "Hopeless");
    // No second entry carved from the same first cluster.
    for (const Picture& other : pictures)
      if (&other != &p) {
        EXPECT_NE(other.firstCluster, p.firstCluster) << other.name;
      }
  }
  std::map<std::string, int> hashes = RecoverHashes(ScratchDir(), SamplePath("ntfs-pictures.img"));
  for (const auto& [hash, count] : ManifestHashes(files)) EXPECT_GE(hashes[hash], count) << hash;
}

// A picture the walk finds in its batch is measured from the walk's batches,
// which go on past the batch as far as the picture does: the same results as
// measuring it from the volume, each batch read once, and the walk then meets
// the picture's clusters in memory.
int walkReads = 0;
long CountedRead(int fd, void* buffer, size_t length, int64_t offset) {
  ++walkReads;
  return ::pread(fd, buffer, length, offset);
}

TEST(PictureRescue, AnalysisFromTheWalksBatchesReadsEachBatchOnce) {
  const SampleManifest manifest = LoadSampleManifest("fat32-card-formatted");
  DriveTable drives;
  const char letter = drives.Attach(SamplePath("fat32-card-formatted.img"));
  ASSERT_NE(letter, 0);
  std::unique_ptr<VolumeSession> volume;
  VolumeSession* session = LoadVolume(volume, drives.Source(letter));
  ASSERT_NE(session, nullptr);
  VCB& vcb = *session->Vcb;
  const uint32_t cluster = vcb.BytesPerCluster;
  const int64_t last = vcb.TotalClusters + 1;
  const ReadPrimitive previous = SetReadPrimitive(&CountedRead);
  for (const SampleFile& f : PictureFiles(manifest)) {
    SCOPED_TRACE(f.path);
    PictureAnalyzer plain;
    plain.analyze(*session, f.firstCluster, -1, -1);
    const int64_t pictureClusters = (f.size + cluster - 1) / cluster;
    for (int64_t inBatch : {int64_t{1}, int64_t{3}, pictureClusters + 64}) {
      ClusterBatchReader walk(vcb, 2, last, static_cast<size_t>(inBatch) * cluster);
      ASSERT_FALSE(walk.Cluster(f.firstCluster).empty());
      walkReads = 0;
      PictureAnalyzer batched;
      batched.analyze(OpenWalkPictureSource(*session, walk, f.firstCluster), f.firstCluster);
      EXPECT_EQ(batched.info().pictureLength, static_cast<uint64_t>(f.size)) << inBatch;
      EXPECT_EQ(batched.info().width, plain.info().width);
      EXPECT_EQ(batched.info().height, plain.info().height);
      EXPECT_EQ(FileTimeToU64(batched.info().pictureTime), FileTimeToU64(plain.info().pictureTime));
      EXPECT_EQ(batched.info().pictureName, plain.info().pictureName);
      const std::vector<uint8_t> whole = picture_test::WholePicture(batched);
      EXPECT_EQ(Sha256Hex(whole.data(), whole.size()), f.sha256);
      const int64_t batchesAhead = (pictureClusters - 1) / inBatch;
      if (batchesAhead == 0) {
        EXPECT_EQ(walkReads, 0) << "a picture inside the batch is not read again";
      }
      if (batchesAhead > 0 && batchesAhead < static_cast<int64_t>(ClusterBatchReader::kAheadBatches)) {
        // The analysis reads on a little past the picture's end: one batch more at most.
        EXPECT_LE(walkReads, batchesAhead + 1) << "one read per batch ahead";
        const int before = walkReads;
        for (int64_t c = f.firstCluster; c < f.firstCluster + pictureClusters; ++c) ASSERT_FALSE(walk.Cluster(c).empty());
        EXPECT_EQ(walkReads, before) << "the walk meets the picture's clusters in memory";
      }
    }
  }
  SetReadPrimitive(previous);
  FreeVolume(volume);
}

// ---- The picture step's rules, on a list without a volume ----

class PictureStepRules : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_.request.scanMethod = ScanMethod::PictureRescue;
    doc_.request.driveRoot = "F:\\";
    doc_.operation.currentRootPath = "F:\\";
    // Stands for the analysis: every picture measures 1000 bytes.
    doc_.operation.pictureSteps = [](ListObserver*, PictureStepFacts& facts) {
      if (facts.file.size == 0) facts.file.size = 1000;
    };
  }
  void UsePattern(const std::string& pattern) {
    doc_.request.filePattern = pattern;
    ASSERT_TRUE(doc_.request.namePattern.Compile(pattern));
  }
  int32_t AddRecordEntry(const std::string& name, int32_t firstCluster) {
    FoundFile f;
    f.name = name;
    f.directory = "F:\\DCIM\\";
    f.size = 1234;
    f.condition = Condition::Good;
    f.mftNum = 40;
    f.firstCluster = firstCluster;
    return AddFoundFile(doc_, nullptr, f);
  }
  const FoundFileList& list() const { return doc_.foundFileList; }
  COrvaneDoc doc_;
};

TEST_F(PictureStepRules, RecordFirstThenPictureStart) {
  AddRecordEntry("IMG_1234.JPG", 500);
  EXPECT_FALSE(AddPictureStart(doc_, nullptr, ContentJpeg, 500, "F:\\?"));
  // Another kind at that cluster is another picture.
  EXPECT_TRUE(AddPictureStart(doc_, nullptr, ContentPng, 500, "F:\\?"));
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list().fileNameArray[0], "IMG_1234.JPG");
  EXPECT_EQ(list().fileNameArray[1], "?.png");
}

TEST_F(PictureStepRules, PictureStartFirstThenRecord) {
  EXPECT_TRUE(AddPictureStart(doc_, nullptr, ContentJpeg, 500, "F:\\?"));
  EXPECT_EQ(AddRecordEntry("IMG_1234.JPG", 500), 0);
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list().fileNameArray[0], "IMG_1234.JPG");
  EXPECT_EQ(list().fileDirArray[0], "F:\\DCIM\\");
  EXPECT_EQ(list().fileSizeArray[0], 1000u);  // the measured length stays
}

TEST_F(PictureStepRules, PatternChoosesTheKinds) {
  UsePattern("*.png");
  EXPECT_FALSE(AddPictureStart(doc_, nullptr, ContentJpeg, 10, "F:\\?"));
  EXPECT_TRUE(AddPictureStart(doc_, nullptr, ContentPng, 20, "F:\\?"));
  UsePattern("*");
  EXPECT_TRUE(AddPictureStart(doc_, nullptr, ContentJpeg, 30, "F:\\?"));
  EXPECT_TRUE(AddPictureStart(doc_, nullptr, ContentGif, 40, "F:\\?"));
  EXPECT_FALSE(AddPictureStart(doc_, nullptr, ContentOther, 50, "F:\\?"));
  ASSERT_EQ(list().size(), 3u);
  EXPECT_EQ(list().fileNameArray[0], "?.png");
}

TEST(PictureStartNames, KindsAndExtensions) {
  const struct {
    ContentKind kind;
    const char* start;
    std::vector<std::string> same;
    std::vector<std::string> other;
  } cases[] = {
      {ContentJpeg, "?.jpg", {"a.JPG", "b.jpeg", "c.Jpeg"}, {"a.jpe", "x.png"}},
      // A TIFF start may be a raw file that begins as a TIFF does.
      {ContentTiff, "?.tif", {"scan.TIF", "scan.tiff", "raw.nef", "raw.DNG", "raw.arw", "raw.pef"}, {"raw.cr2"}},
      {ContentNef, "?.nef", {"DSC_0001.NEF"}, {"scan.tif"}},
      {ContentCr2, "?.cr2", {"IMG_0001.CR2"}, {"IMG_0001.CR3"}},
      {ContentDng, "?.dng", {"a.dng"}, {"a.tif"}},
      {ContentRaf, "?.raf", {"DSCF0001.RAF"}, {"a.raw"}},
      {ContentHeic, "?.heic", {"IMG_0001.HEIC", "a.heif"}, {"a.avif"}},
      {ContentAvif, "?.avif", {"a.avif"}, {"a.heic"}},
      {ContentMp4, "?.mp4", {"clip.MP4", "clip.m4v"}, {"clip.mov"}},
      {ContentMov, "?.mov", {"IMG_0001.MOV"}, {"clip.mp4"}},
      {Content3gp, "?.3gp", {"clip.3gp"}, {"clip.mp4"}},
      {ContentAvi, "?.avi", {"MVI_0001.AVI"}, {"clip.mp4"}},
      {ContentPng, "?.png", {"chart.PNG"}, {"chart.pn"}},
      {ContentGif, "?.gif", {"anim.gif"}, {"anim.gif89a"}},
      {ContentPsd, "?.psd", {"Holiday.PSD"}, {"x.jpg"}},
      {ContentBmp, "?.bmp", {"icon.bmp"}, {"icon.dib"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureStartName(c.kind), c.start);
    EXPECT_TRUE(NameFitsPictureKind(c.start, c.kind));
    for (const std::string& name : c.same) EXPECT_TRUE(NameFitsPictureKind(name, c.kind)) << name;
    for (const std::string& name : c.other) EXPECT_FALSE(NameFitsPictureKind(name, c.kind)) << name;
  }
  EXPECT_EQ(PictureStartName(ContentMftRecord), "");
  // Every kind the rescue carves has a start name that fits it.
  for (int k = 0; k <= kLastContentKind; ++k) {
    const ContentKind kind = static_cast<ContentKind>(k);
    EXPECT_EQ(PictureStartName(kind).empty(), !IsPictureKind(kind)) << k;
    if (IsPictureKind(kind)) {
      EXPECT_TRUE(NameFitsPictureKind(PictureStartName(kind), kind)) << k;
      EXPECT_TRUE(IsPictureStartName(PictureStartName(kind))) << k;
    }
  }
  EXPECT_FALSE(IsPictureStartName("x.jpg"));
}

}  // namespace
