// `quorvel-cli scan` end to end: the saved-list and JSON outputs, --output,
// --pattern, --skip-temp, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>

#include "tests/cli_run_support.h"
#include "tests/sample_support.h"
#include "tests/scan_test_support.h"

namespace {

// Inside this unnamed namespace the struct hides the CliRun of cli_run_support.h, as the Cli below
// hides the one there. A status of -1 means that no exit status has been stored yet.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Adds the scan command itself, so callers pass only what follows it, as shell words with their
// paths already quoted. TZ=UTC keeps the local times in the output the same on every machine. Each
// run overwrites stderr.txt in dir, which is why it is read back at once.
CliRun Cli(const ScratchDir& dir, const std::string& arguments) {
  CliRun run;
  std::string err = dir / "stderr.txt";
  run.out = RunCommand("TZ=UTC " + CliProgram() + " scan " + arguments + " 2>'" + err + "'", &run.status);
  run.err = ReadWholeFile(err);
  return run;
}

// The separator ends a line rather than starting a new one: "a\r\nb\r\n" gives a and b with no
// empty third part, while a last line without its separator is still kept. An empty end would loop
// forever, since at would not advance.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = text.find(end, at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

std::string Expected(const std::string& sample) {
  return ReadWholeFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/expected/" + sample + ".list");
}

TEST(CliScan, ListIsTheSavedListFormat) {
  ScratchDir dir;
  for (const char* sample : {"fat12", "ntfs"}) {
    SCOPED_TRACE(sample);
    CliRun run = Cli(dir, "'" + SamplePath(std::string(sample) + ".img") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Expected(sample));
    // The note about numbering goes to standard error; on standard output it would break the exact
    // comparison with the saved list above.
    EXPECT_NE(run.err.find("entries are numbered from 0"), std::string::npos) << run.err;
  }
}

TEST(CliScan, OutputFileTakesTheList) {
  ScratchDir dir;
  CliRun run = Cli(dir, "--output '" + (dir / "list.txt") + "' '" + SamplePath("fat16.img") + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadWholeFile(dir / "list.txt"), Expected("fat16"));

  // The parent folder does not exist, so the file cannot be opened. That is a failure while
  // running, status 1, unlike the refused arguments in ExitStatuses, which give 2.
  CliRun failed = Cli(dir, "--output '" + (dir / "missing/list.txt") + "' '" + SamplePath("fat16.img") + "'");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Could not open the specified file"), std::string::npos) << failed.err;
}

TEST(CliScan, JsonHasOneObjectPerEntryInEntryOrder) {
  ScratchDir dir;
  CliRun list = Cli(dir, "'" + SamplePath("fat12.img") + "'");
  CliRun json = Cli(dir, "--format json '" + SamplePath("fat12.img") + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> rows = Lines(list.out, "\r\n");
  std::vector<std::string> objects = Lines(json.out, "\n");
  ASSERT_EQ(objects.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string name = rows[i].substr(0, rows[i].find('\t'));
    // rfind with position 0 can match only at the start, so this is a prefix test. The raw list
    // name can be pasted into the JSON because the names in this sample need no escaping in either
    // format.
    EXPECT_EQ(objects[i].rfind("{\"name\":\"" + name + "\",", 0), 0u) << objects[i];
    EXPECT_EQ(objects[i].back(), '}');
  }
  // modified is local time and equals modifiedUtc only because Cli sets TZ=UTC. FAT keeps just a
  // date for the last access, hence midnight, and stores no change time, hence null. The drive
  // letter C relies on no other drive being listed first, which CliProgram arranges where it can.
  EXPECT_EQ(objects[0],
            "{\"name\":\"A file name longer than thirty characters.txt\",\"directory\":\"C:\\\\\",\"size\":1500,"
            "\"modified\":\"2009-03-04T05:06:08\",\"modifiedUtc\":\"2009-03-04T05:06:08Z\","
            "\"created\":\"2009-03-04T05:06:08Z\",\"changed\":null,\"accessed\":\"2009-03-04T00:00:00Z\","
            "\"fileNameCreated\":null,\"fileNameModified\":null,\"fileNameChanged\":null,\"fileNameAccessed\":null,"
            "\"condition\":\"Good\","
            "\"mft\":-1,\"mftCluster\":-1,\"firstCluster\":2,\"attributes\":32,\"width\":0,\"height\":0,"
            "\"drive\":\"C\",\"source\":\"" + std::filesystem::canonical(SamplePath("fat12.img")).string() + "\","
            "\"method\":\"deleted\",\"previousFormat\":null,\"bySector\":false,\"fileSystem\":\"FAT12\",\"serial\":\"F12A0001\","
            "\"sectorBytes\":512,\"sectors\":2880,\"clusterBytes\":512}");

  CliRun ntfs = Cli(dir, "--format json '" + SamplePath("ntfs.img") + "'");
  EXPECT_NE(ntfs.out.find("{\"name\":\"R\xC3\xA9sum\xC3\xA9.txt\",\"directory\":\"C:\\\\\",\"size\":2500,"
                          "\"modified\":\"2005-04-01T10:06:00\",\"modifiedUtc\":\"2005-04-01T10:06:00Z\","),
            std::string::npos)
      << ntfs.out;
}

TEST(CliScan, PatternAndSkipTemp) {
  ScratchDir dir;
  std::string image = dir / "temp.img";
  ASSERT_TRUE(MakeFatImage(image, 16, 8192, "-s 2"));
  WriteWholeFile(dir / "f.txt", std::string(1000, 'f'));
  const std::string m = "MTOOLS_SKIP_CHECK=1 ";
  const std::string src = "'" + (dir / "f.txt") + "'";
  // The folder stays and only the files are deleted below. inside.txt tests that --skip-temp goes
  // by the folder, scratch.tmp that it goes by the extension.
  ASSERT_TRUE(RunQuietly(m + "mmd -i '" + image + "' ::/TEMP"));
  for (const char* target : {"::/TEMP/inside.txt", "::/scratch.tmp", "::/keep.txt", "::/keep.doc"})
    ASSERT_TRUE(RunQuietly(m + "mcopy -i '" + image + "' " + src + " " + target));
  ASSERT_TRUE(RunQuietly(m + "mdel -i '" + image + "' ::/TEMP/inside.txt ::/scratch.tmp ::/keep.txt ::/keep.doc"));

  struct Case {
    const char* options;
    std::vector<std::string> names;
  };
  // mtools writes these lower-case names as short names with the case flags,
  // so each deleted one lost its first letter.
  const Case cases[] = {
      {"", {"?nside.txt", "?cratch.tmp", "?eep.txt", "?eep.doc"}},
      {"--skip-temp", {"?eep.txt", "?eep.doc"}},
      {"--pattern '*.txt'", {"?nside.txt", "?eep.txt"}},
      {"--pattern '*.txt' --skip-temp", {"?eep.txt"}},
      {"--pattern 'eep*'", {"?eep.txt", "?eep.doc"}},
      {"--pattern '*.*'", {"?nside.txt", "?cratch.tmp", "?eep.txt", "?eep.doc"}},
      // '?' is one character: the lost first letter, or any other.
      {"--pattern '?eep.*'", {"?eep.txt", "?eep.doc"}},
      {"--pattern '?eep.t?t'", {"?eep.txt"}},
      {"--pattern '??eep.txt'", {}},
      {"--pattern '?.txt'", {"?nside.txt", "?eep.txt"}},  // not anchored at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    CliRun run = Cli(dir, std::string(c.options) + " '" + image + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    for (const std::string& row : Lines(run.out, "\r\n")) names.push_back(row.substr(0, row.find('\t')));
    std::vector<std::string> expected = c.names;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << run.out;
  }
}

TEST(CliScan, ExitStatuses) {
  ScratchDir dir;
  // 1 << 20 is 1,048,576 zero bytes: a source that opens but has no boot sector to recognise.
  WriteWholeFile(dir / "blank.img", std::string(1 << 20, '\0'));
  struct Case {
    std::string arguments;
    // 2 is for a request that cannot be started, such as a bad pattern, a missing image or an
    // option that does not fit the method; 1 is for a readable source without a volume.
    int status;
    const char* message;  // part of stderr
  };
  const std::string fat12 = "'" + SamplePath("fat12.img") + "'";
  const Case cases[] = {
      {"--pattern '(' " + fat12, 2, "File search pattern is invalid"},
      // No volume on the source: one message and 1, whatever the checks would answer.
      {"'" + (dir / "blank.img") + "'", 1, "No NTFS or FAT file system was found on "},
      {"--strict '" + (dir / "blank.img") + "'", 1, "No NTFS or FAT file system was found on "},
      {"'" + (dir / "no-such.img") + "'", 2, ""},
      {"--method cluster " + fat12, 0, "7 files found"},  // the folders' clusters, under C:\?
      {"--method pictures " + fat12, 0, "2 files found"},  // beach.jpg and holiday_picture_number_two.jpg
      {"--thumbnails '" + (dir / "t") + "' " + fat12, 2, "--thumbnails goes with scan --method pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    CliRun run = Cli(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Checked for successful rows too, since the count of files found is also written to standard
    // error.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Successful rows are left out because they print their list on standard output.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace

namespace {

// On a terminal the progress bar says how long the scan has run, what it has
// read of the volume and what it found: the picture rescue of a card, its
// stderr a pseudo-terminal made by script(1).
TEST(CliScan, ProgressBarOnATerminalTellsTimeBytesAndFiles) {
  int status = -1;
  RunCommand("command -v script >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no script(1)";
  ScratchDir dir;
  const std::string typescript = dir / "typescript";
  // The -e option makes script return the status of the command, so the check below sees the
  // scanner's own result. The paths sit in single quotes inside a double-quoted command, so they
  // must hold neither kind of quote. With 200 columns the bar has room for all its parts, and
  // --output keeps the list out of the typescript.
  RunCommand("script -qec \"stty cols 200; '" + std::string(QUORVEL_CLI) + "' scan --method pictures --output '" +
                 (dir / "list.txt") + "' '" + SamplePath("fat32-card-formatted.img") + "'\" '" + typescript +
                 "' </dev/null >/dev/null 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  const std::string shown = ReadWholeFile(typescript);
  // The typescript keeps every redraw, so one drawing of the bar within the first second is enough
  // to match 0:00, however long the scan takes.
  EXPECT_NE(shown.find("% 0:00 spent"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" read; "), std::string::npos) << shown;       // bytes of the card
  EXPECT_NE(shown.find(" files found"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Scanning"), std::string::npos) << shown;      // and the scan's own text after them
  EXPECT_FALSE(ReadWholeFile(dir / "list.txt").empty());
}

}  // namespace
