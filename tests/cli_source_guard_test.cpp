// The scanned source is never written: `scan --output` naming the source
// (directly, through a link, a hard link or a loop device) or a file on the
// scanned volume, and `recover --to` naming the source, are refused before
// anything is opened for writing; replacing any other file stays allowed.
#include <gtest/gtest.h>
#include <unistd.h>

#include "recover_test_support.h"

using namespace recover_test;

namespace {

const std::string kCli = QUORVEL_CLI;

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

CliResult Cli(const TempDir& tmp, const std::string& arguments) {
  CommandResult r = RunShell("cd " + Quote(tmp.path()) + " && " + Quote(kCli) + " " + arguments + " 2>" +
                             Quote(tmp / "err.txt"));
  return {r.status, r.output, ReadAll(tmp / "err.txt")};
}

// Unmounts a FUSE mount and detaches a loop device at the end of a test.
struct Cleanup {
  std::string mountPoint, loopDevice;
  ~Cleanup() {
    if (!mountPoint.empty()) RunShell("fusermount -u " + Quote(mountPoint) + " 2>/dev/null || umount " + Quote(mountPoint));
    if (!loopDevice.empty()) RunShell("losetup -d " + Quote(loopDevice));
  }
};

}  // namespace

TEST(SourceGuard, ScanOutputNamingTheSourceIsRefused) {
  TempDir tmp;
  const std::string image = tmp / "card.img";
  fs::copy_file(SamplePath("fat12.img"), image);
  fs::create_directories(tmp / "sub");
  fs::create_symlink(image, tmp / "link.img");
  fs::create_symlink("../card.img", tmp / "sub/relative-link.img");
  fs::create_hard_link(image, tmp / "hard.img");
  const std::string before = HashOf("sha256sum", image);

  struct Case {
    std::string output;
    std::string source;
  } cases[] = {
      {Quote(image), Quote(image)},
      {"card.img", "./card.img"},                                  // relative, spelled differently
      {Quote(tmp / "sub/../card.img"), Quote(image)},
      {Quote(tmp / "link.img"), Quote(image)},                     // a link to the source
      {Quote(image), Quote(tmp / "link.img")},                     // the source named through a link
      {"sub/relative-link.img", Quote(image)},
      {Quote(tmp / "hard.img"), Quote(image)},                     // the same file under another name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.source);
    CliResult run = Cli(tmp, "scan --output " + c.output + " " + c.source);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("would write to the scanned volume"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(HashOf("sha256sum", image), before);
  }

  // Replacing another existing file is what --output is for; so is a new
  // file behind a dangling link.
  WriteAll(tmp / "old-list.txt", "an older list\n");
  CliResult replaced = Cli(tmp, "scan --output old-list.txt " + Quote(image));
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  const std::string list = ReadAll(tmp / "old-list.txt");
  EXPECT_NE(list.find("\r\n"), std::string::npos);
  EXPECT_EQ(list.find("an older list"), std::string::npos);
  fs::create_symlink(tmp / "made-by-link.txt", tmp / "dangling");
  CliResult dangling = Cli(tmp, "scan --output dangling " + Quote(image));
  EXPECT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_EQ(ReadAll(tmp / "made-by-link.txt"), list);
  EXPECT_EQ(HashOf("sha256sum", image), before);
}

TEST(SourceGuard, RecoverDestinationNamingTheSourceIsRefused) {
  TempDir tmp;
  const std::string image = tmp / "card.img";
  fs::copy_file(SamplePath("fat12.img"), image);
  fs::create_symlink(image, tmp / "link.img");
  const std::string before = HashOf("sha256sum", image);
  for (const std::string& to : {image, tmp / "link.img", image + "/inside", tmp / "link.img/a/b"}) {
    SCOPED_TRACE(to);
    CliResult run = Cli(tmp, "recover --to " + Quote(to) + " " + Quote(image));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is the scanned source"), std::string::npos) << run.err;
    EXPECT_EQ(HashOf("sha256sum", image), before);
  }
  EXPECT_EQ(Listing(tmp.path()), (std::vector<std::string>{"card.img", "err.txt", "link.img"}));
}

// Where loop devices and FUSE can be used: a loop device of the image is the
// image; a block device scanned is refused as output under any name; a file
// inside an ntfs-3g mount of the scanned image lies on the scanned volume.
TEST(SourceGuard, LoopDevicesAndMountsOfTheSource) {
  TempDir tmp;
  Cleanup cleanup;
  const std::string image = tmp / "vol.img";
  fs::copy_file(SamplePath("ntfs.img"), image);
  int exercised = 0;

  // The loop device shows the image from its second sector on: it still
  // reads and writes the image's bytes, but holds no file system that
  // libblkid knows, so the drive table of a program started meanwhile (any
  // test beside this one) does not list it and no drive letter moves.
  CommandResult loop = RunShell("losetup -f --show -r -o 512 " + Quote(image) + " 2>/dev/null");
  if (loop.status == 0 && !loop.output.empty()) {
    cleanup.loopDevice = loop.output.substr(0, loop.output.find('\n'));
    const std::string before = HashOf("sha256sum", image);
    for (const std::string& arguments : {"--output " + Quote(cleanup.loopDevice) + " " + Quote(image),
                                         "--output " + Quote(image) + " " + Quote(cleanup.loopDevice),
                                         "--output " + Quote(cleanup.loopDevice) + " " + Quote(cleanup.loopDevice)}) {
      SCOPED_TRACE(arguments);
      CliResult run = Cli(tmp, "scan " + arguments);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("would write to the scanned volume"), std::string::npos) << run.err;
    }
    EXPECT_EQ(HashOf("sha256sum", image), before);
    RunShell("losetup -d " + Quote(cleanup.loopDevice));
    cleanup.loopDevice.clear();
    ++exercised;
  }

  const std::string point = tmp / "mnt";
  fs::create_directories(point);
  if (HaveTool("ntfs-3g") && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
      RunShell("ntfs-3g " + Quote(image) + " " + Quote(point) + " 2>/dev/null").status == 0) {
    cleanup.mountPoint = point;
    CliResult run = Cli(tmp, "scan --output " + Quote(point + "/list.txt") + " " + Quote(image));
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("would write to the scanned volume"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(point + "/list.txt"));
    CliResult beside = Cli(tmp, "scan --output " + Quote(tmp / "list.txt") + " " + Quote(image));
    EXPECT_EQ(beside.status, 0) << beside.err;
    ++exercised;
  }
  if (exercised == 0) GTEST_SKIP() << "neither loop devices nor FUSE can be used here";
}
