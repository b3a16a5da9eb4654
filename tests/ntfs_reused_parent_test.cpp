// A deleted folder's MFT record reused by a new folder (ntfs-3g takes the
// lowest free record after a mount): the deleted files of the old folder
// are lost (root + "?\"), never shown inside the new one; before the reuse
// they keep their folder's path. Written through ntfs-3g (FUSE), against fls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"

namespace {

using namespace recover_test;

// One line of `scan --format json` naming `name`, or "".
std::string LineOf(const std::string& json, const std::string& name) {
  const std::string key = "{\"name\":\"" + name + "\"";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "";
  return json.substr(at, json.find('\n', at) - at);
}

// Runs `commands` (shell, the mount point in $M) on the image mounted through ntfs-3g.
bool OnMounted(const std::string& image, const std::string& mount, const std::string& commands) {
  if (RunShell("mkdir -p " + Quote(mount) + " && ntfs-3g " + Quote(image) + " " + Quote(mount)).status != 0) return false;
  const bool ok = RunShell("M=" + Quote(mount) + "; " + commands + " && sync").status == 0;
  return RunShell("umount " + Quote(mount)).status == 0 && ok;
}

TEST(NtfsReusedParent, TheDeletedFilesOfAReusedFolderRecordAreLost) {
  if (::geteuid() != 0 || !HaveTool("ntfs-3g") || !HaveTool("mkntfs") || !HaveTool("fls") ||
      ::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs root, /dev/fuse, ntfs-3g and The Sleuth Kit";
  ScratchDir scratch;
  const std::string image = scratch / "ntfs.img";
  const std::string mount = scratch / "mnt";
  ASSERT_TRUE(MakeNtfsImage(image, 16));
  ASSERT_TRUE(OnMounted(image, mount, "mkdir \"$M/Old\" && echo kept > \"$M/Old/letter.txt\" && rm -r \"$M/Old\""));

  // The deleted folder's record counted its sequence number up: still its folder.
  std::string json = Cli(scratch.path(), "scan --format json " + Quote(image)).out;
  EXPECT_NE(LineOf(json, "letter.txt").find(":\\\\Old\\\\\",\"size\""), std::string::npos) << json;
  EXPECT_NE(RunShell("fls -rd " + Quote(image)).output.find("Old/letter.txt"), std::string::npos);

  // A new folder in the next mount takes the old folder's record.
  ASSERT_TRUE(OnMounted(image, mount, "mkdir \"$M/Reused\""));
  const std::string fls = RunShell("fls -r " + Quote(image)).output;
  ASSERT_NE(fls.find("Reused"), std::string::npos) << fls;
  EXPECT_EQ(fls.find("Reused/letter.txt"), std::string::npos) << fls;
  json = Cli(scratch.path(), "scan --format json " + Quote(image)).out;
  const std::string line = LineOf(json, "letter.txt");
  EXPECT_EQ(line.find("Reused"), std::string::npos) << line;
  EXPECT_NE(line.find(":\\\\?\\\\\",\"size\""), std::string::npos) << line;
}

}  // namespace
