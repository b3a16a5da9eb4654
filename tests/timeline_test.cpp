// Times and timelines: the NTFS times of the JSON list against istat, FAT's
// creation and access dates against the directory entry mtools wrote, and the
// body file read by mactime against the timeline The Sleuth Kit's own body
// file (fls -m) gives of the same deleted files.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "listview/body_file.h"
#include "scan/found_file_list.h"
#include "tests/cli_run_support.h"
#include "tests/platform_support.h"

namespace {

bool Have(const std::string& tool) { return RunQuietly("command -v " + tool + " >/dev/null 2>&1"); }

std::string Q(const std::string& s) { return "'" + s + "'"; }

// The value of `key` in one JSON line ("" for null or none).
std::string JsonField(const std::string& line, const std::string& key) {
  std::smatch m;
  if (std::regex_search(line, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return m[1];
  if (std::regex_search(line, m, std::regex("\"" + key + "\":(-?[0-9]+)"))) return m[1];
  return "";
}

// istat's "2026-12-15 06:33:48.267900500 (UTC)" as the list writes it:
// "2026-12-15T06:33:48.2679005Z" (100 ns units, no fraction when it is 0).
std::string IstatTimeAsIso(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"((\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)\.(\d{7})\d\d \(UTC\))"))) return "?";
  const std::string fraction = m[3] == "0000000" ? "" : "." + m[3].str();
  return m[1].str() + "T" + m[2].str() + fraction + "Z";
}

// mactime's CSV lines "Date,Size,Type,Mode,UID,GID,Meta,File Name" as a set
// of "inode date type", the inode being the first number of Meta.
std::set<std::string> Timeline(const std::string& csv, const std::set<std::string>& inodes) {
  std::set<std::string> events;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    if (f.size() < 8) continue;
    const std::string inode = f[6].substr(0, f[6].find('-'));
    if (line.find("($FILE_NAME)") != std::string::npos || !inodes.count(inode)) continue;
    events.insert(inode + " " + f[0] + " " + f[2]);
  }
  return events;
}

}  // namespace

// Every deleted record of the NTFS sample: its $STANDARD_INFORMATION and
// $FILE_NAME times in the list are istat's, to 100 ns.
TEST(Timeline, NtfsTimesAreIstats) {
  if (!Have("istat")) GTEST_SKIP() << "istat (sleuthkit) is not installed";
  ScratchDir tmp;
  const std::string image = SamplePath("ntfs.img");
  const CliRun scan = Cli(tmp.path(), "scan --format json " + Q(image));
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::istringstream lines(scan.out);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string mft = JsonField(line, "mft");
    SCOPED_TRACE(line);
    if (mft.empty() || mft == "-1") continue;
    const std::string istat = RunCommand("istat -z UTC " + Q(image) + " " + mft);
    const size_t fileName = istat.find("$FILE_NAME Attribute Values:");
    ASSERT_NE(fileName, std::string::npos) << istat;
    const std::string si = istat.substr(0, fileName), fn = istat.substr(fileName);
    auto timeOf = [](const std::string& block, const char* label) {
      const size_t at = block.find(label);
      return at == std::string::npos ? std::string("?") : IstatTimeAsIso(block.substr(at, block.find('\n', at) - at));
    };
    EXPECT_EQ(JsonField(line, "created"), timeOf(si, "Created:"));
    EXPECT_EQ(JsonField(line, "modifiedUtc"), timeOf(si, "File Modified:"));
    EXPECT_EQ(JsonField(line, "changed"), timeOf(si, "MFT Modified:"));
    EXPECT_EQ(JsonField(line, "accessed"), timeOf(si, "Accessed:"));
    EXPECT_EQ(JsonField(line, "fileNameCreated"), timeOf(fn, "Created:"));
    EXPECT_EQ(JsonField(line, "fileNameModified"), timeOf(fn, "File Modified:"));
    EXPECT_EQ(JsonField(line, "fileNameChanged"), timeOf(fn, "MFT Modified:"));
    EXPECT_EQ(JsonField(line, "fileNameAccessed"), timeOf(fn, "Accessed:"));
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

// A FAT file's creation time (with its hundredths) and access date, as the
// directory entry holds them, in UTC under TZ=UTC and moved by the zone's
// offset elsewhere; modifiedUtc follows the zone the same way.
TEST(Timeline, FatCreationAndAccessDates) {
  ScratchDir tmp;
  const std::string image = tmp / "fat.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 8192, "-s 2"));
  WriteWholeFile(tmp / "a.txt", std::string(3000, 'a'));
  ASSERT_TRUE(RunQuietly("MTOOLS_NO_VFAT=1 mcopy -i " + Q(image) + " " + Q(tmp / "a.txt") + " ::A.TXT"));
  ASSERT_TRUE(RunQuietly("mdel -i " + Q(image) + " ::A.TXT"));
  // The entry's times, set by hand: created 2011-05-06 07:08:10.37, accessed
  // 2012-01-02, written 2013-03-04 05:06:08 (DOS date and time fields).
  const unsigned created = (7u << 11) | (8u << 5) | (10u / 2), createdDate = ((2011u - 1980) << 9) | (5u << 5) | 6u;
  const unsigned accessedDate = ((2012u - 1980) << 9) | (1u << 5) | 2u;
  const unsigned written = (5u << 11) | (6u << 5) | (8u / 2), writtenDate = ((2013u - 1980) << 9) | (3u << 5) | 4u;
  // The root directory of mkfs.fat's FAT16: after the reserved sector and two FATs.
  const std::string offset = RunCommand("python3 -c \"import struct;b=open('" + image +
                                        "','rb').read(512);r=struct.unpack_from('<H',b,14)[0];"
                                        "s=struct.unpack_from('<H',b,22)[0];print((r+b[16]*s)*512)\"");
  const long root = std::stol(offset);
  auto put16 = [&](long at, unsigned v) {
    char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes, 2);
  };
  {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(root + 0x0D);
    f.put(static_cast<char>(137));  // 1.37 s after the even second
  }
  put16(root + 0x0E, created);
  put16(root + 0x10, createdDate);
  put16(root + 0x12, accessedDate);
  put16(root + 0x16, written);
  put16(root + 0x18, writtenDate);

  struct Case {
    const char* zone;
    const char* created;
    const char* accessed;
    const char* modifiedUtc;
  };
  const Case cases[] = {
      {"UTC", "2011-05-06T07:08:11.3700000Z", "2012-01-02T00:00:00Z", "2013-03-04T05:06:08Z"},
      {"America/New_York", "2011-05-06T11:08:11.3700000Z", "2012-01-02T05:00:00Z", "2013-03-04T10:06:08Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const std::string out = RunCommand(std::string("TZ=") + c.zone + " " + Q(QUORVEL_CLI) +
                                       " scan --format json " + Q(image) + " 2>/dev/null");
    ASSERT_NE(out.find("\"name\":\"?.TXT\""), std::string::npos) << out;
    EXPECT_EQ(JsonField(out, "created"), c.created);
    EXPECT_EQ(JsonField(out, "accessed"), c.accessed);
    EXPECT_EQ(JsonField(out, "modifiedUtc"), c.modifiedUtc);
    EXPECT_EQ(JsonField(out, "modified"), "2013-03-04T05:06:08");
    EXPECT_NE(out.find("\"changed\":null"), std::string::npos);
    EXPECT_NE(out.find("\"fileNameCreated\":null"), std::string::npos);
  }
}

// The NTFS sample's body file through mactime gives, for every deleted file
// both list, the timeline fls -m gives through mactime.
TEST(Timeline, BodyFileGivesTheTimelineFlsGives) {
  if (!Have("mactime") || !Have("fls")) GTEST_SKIP() << "mactime and fls (sleuthkit) are not installed";
  ScratchDir tmp;
  const std::string image = SamplePath("ntfs.img");
  const CliRun scan = Cli(tmp.path(), "scan --format bodyfile --output " + Q(tmp / "ours.body") + " " + Q(image));
  ASSERT_EQ(scan.status, 0) << scan.err;
  WriteWholeFile(tmp / "fls.body", RunCommand("fls -r -d -m C: -z UTC " + Q(image)));
  const std::string ours = RunCommand("mactime -b " + Q(tmp / "ours.body") + " -z UTC -d -y");
  const std::string theirs = RunCommand("mactime -b " + Q(tmp / "fls.body") + " -z UTC -d -y");

  std::set<std::string> inodes;
  std::istringstream body(ReadWholeFile(tmp / "ours.body"));
  for (std::string line; std::getline(body, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    ASSERT_EQ(f.size(), 11u) << line;
    if (f[2] != "0") inodes.insert(f[2]);
  }
  // Only the records fls lists too (it leaves out what it does not see as deleted).
  std::set<std::string> flsInodes;
  std::istringstream flsBody(ReadWholeFile(tmp / "fls.body"));
  for (std::string line; std::getline(flsBody, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (f.size() == 11) flsInodes.insert(f[2].substr(0, f[2].find('-')));
  }
  std::set<std::string> both;
  for (const std::string& i : inodes)
    if (flsInodes.count(i)) both.insert(i);
  ASSERT_GT(both.size(), 5u) << ReadWholeFile(tmp / "ours.body") << ReadWholeFile(tmp / "fls.body");
  const std::set<std::string> timeline = Timeline(ours, both);
  EXPECT_GE(timeline.size(), both.size());  // at least one event of every file
  EXPECT_EQ(timeline, Timeline(theirs, both));
  // Our body file names each entry by its full path on the volume.
  EXPECT_NE(ours.find(":\\Docs\\gone.txt\""), std::string::npos) << ours;
}

// Names from a volume are outside input: a '|' or a line break in one can
// add neither a field nor a line.
TEST(Timeline, BodyFileLineKeepsElevenFields) {
  FoundFileList list;
  FoundFile file;
  file.name = "a|b\nc\r.txt";
  file.directory = "C:\\x|y";
  file.drive = 'C';
  file.size = 5;
  file.mftNum = 70;
  file.times.modified = kFileTimeUnixEpoch + 1234 * kFileTimeTicksPerSecond;
  file.times.created = kFileTimeUnixEpoch - 1;  // before 1970: none
  list.Append(std::move(file), 0, 0, 0);
  EXPECT_EQ(BodyFileLine(list, 0), "0|C:\\x\\x7cy\\a\\x7cb\\x0ac\\x0d.txt|70|r/rrwxrwxrwx|0|0|5|0|1234|0|0\n");
}
