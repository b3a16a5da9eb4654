// Whole volumes: every live file's data read through the record and attribute
// layers equals what The Sleuth Kit's icat gives for it, on volumes made by
// mkntfs and ntfs-3g (compressed, sparse, fragmented files) and on
// third-party volumes (one made by Windows XP, one with attribute lists).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sample_support.h"  // RunCommand
#include "ntfs/attribute_pieces.h"
#include "ntfs/attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs_test_support.h"
#include "ui/scripted_ui.h"
#include "volume/raw_io.h"

using namespace ntfs_test;

namespace {

std::string Capture(const std::string& command) { return RunCommand(command); }

bool HaveTool(const char* name) { return Capture(std::string("command -v ") + name + " 2>/dev/null").size() > 0; }

bool IsNtfsImage(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char oem[8] = {};
  bool ok = std::fseek(f, 3, SEEK_SET) == 0 && std::fread(oem, 1, 8, f) == 8;
  std::fclose(f);
  return ok && std::string(oem, 8) == "NTFS    ";
}

// The NTFS images to check: the committed samples and the third-party corpus
// (unpacked into `scratch`).
std::vector<std::string> Images(const std::string& scratch) {
  std::vector<std::string> images;
  const std::string samples = std::string(QUORVEL_SOURCE_DIR) + "/samples";
  if (DIR* d = ::opendir(samples.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".img" && IsNtfsImage(samples + "/" + name))
        images.push_back(samples + "/" + name);
    }
    ::closedir(d);
  }
  const char* env = std::getenv("QUORVEL_CORPUS_DIR");
  const std::string corpus = env && *env ? env : "/work/shared/corpus";
  if (HaveTool("gunzip") && Capture("test -f '" + corpus + "/ntfs3_attrlist.raw.gz' && echo y").size()) {
    Capture("gunzip -c '" + corpus + "/ntfs3_attrlist.raw.gz' > '" + scratch + "/attrlist.img'");
    images.push_back(scratch + "/attrlist.img");
  }
  if (HaveTool("unzip") && Capture("test -f '" + corpus + "/7-undel-ntfs.zip' && echo y").size()) {
    Capture("unzip -o -q -j '" + corpus + "/7-undel-ntfs.zip' '*.dd' -d '" + scratch + "'");
    images.push_back(scratch + "/7-ntfs-undel.dd");
  }
  return images;
}

struct LiveStream {
  uint32_t record;
  std::string address;  // N-128-ID for icat
  std::u16string name;  // the stream name, empty for the unnamed one
  std::string path;
};

// The live $DATA streams fls lists (deleted entries and orphans left out).
std::vector<LiveStream> LiveStreams(const std::string& image) {
  std::vector<LiveStream> streams;
  std::set<std::string> seen;
  const std::string listing = Capture("fls -r -p -F '" + image + "' 2>/dev/null");
  const std::regex line(R"(^r/r (\d+)-128-(\d+):\t(.*)$)");
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string text = listing.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    if (!seen.insert(m[1].str() + "-" + m[2].str()).second) continue;  // another name of the same file
    LiveStream s;
    s.record = static_cast<uint32_t>(std::stoul(m[1]));
    s.address = m[1].str() + "-128-" + m[2].str();
    s.path = m[3];
    const size_t slash = s.path.rfind('/');
    const size_t colon = s.path.find(':', slash == std::string::npos ? 0 : slash);
    if (colon != std::string::npos)
      for (char c : s.path.substr(colon + 1)) s.name.push_back(static_cast<char16_t>(c));
    streams.push_back(s);
  }
  return streams;
}

struct FreeBufferDeleter {
  void operator()(uint8_t* p) const { FreeBuffer(p); }
};

}  // namespace

TEST(NtfsVolumeData, EveryLiveFileMatchesIcat) {
  if (!HaveTool("fls") || !HaveTool("icat")) GTEST_SKIP() << "The Sleuth Kit is not installed";
  ScratchDirForNtfs scratch;
  const std::vector<std::string> images = Images(scratch.path());
  ASSERT_FALSE(images.empty());
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    ScriptedInterface ui;
    VolumeFile volume(image);
    ASSERT_TRUE(volume.ok());
    const std::vector<LiveStream> streams = LiveStreams(image);
    EXPECT_FALSE(streams.empty());
    int compared = 0;
    for (const LiveStream& s : streams) {
      SCOPED_TRACE(s.path);
      // Of the system files, $MFT and the named $Secure:$SDS are enough.
      // $BadClus:$Bad is as large as the volume and all sparse, and a search
      // at position 0 stops at the unnamed $DATA before it.
      if (s.record < 16 && s.record != 0 && s.record != 9) continue;
      MftRecordPtr record(volume.session(), s.record);
      ASSERT_NE(record.mftPtr(), nullptr);
      // Every piece of the stream, also those in extension records.
      const AttributePieces pieces = FindAttributePieces(volume.session(), record.record(), 0x80, s.name.c_str(), s.record);
      const std::span<const ByteSpan> data = pieces.all();
      ASSERT_FALSE(data.empty());
      const int64_t size = Get_Attr_Datasize(pieces.first());
      const std::string expected = Capture("icat '" + image + "' " + s.address + " 2>/dev/null");
      ASSERT_EQ(static_cast<int64_t>(expected.size()), size);
      if (size == 0) continue;
      PageBuffer bytes = Find_Attr_Data(volume.session(), data, 0, static_cast<uint32_t>(size), false);
      ASSERT_NE(bytes.get(), nullptr);
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.get()), size) == expected);
      // One cluster at a time, as the recovery reads it.
      const int64_t cluster = volume.vcb().BytesPerCluster;
      std::string clusters;
      for (int64_t at = 0; at < size; at += cluster) {
        const uint32_t n = static_cast<uint32_t>(std::min(cluster, size - at));
        PageBuffer piece = Find_Attr_Data(volume.session(), data, at, n, false);
        clusters.append(reinterpret_cast<const char*>(piece.get()), n);
      }
      EXPECT_TRUE(clusters == expected);
      ++compared;
    }
    EXPECT_GT(compared, 0);
    EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
  }
}
