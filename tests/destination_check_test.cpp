// Preparing a recovery's destination folder: made when missing, refused with
// the system's reason when files cannot be created in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "recover/destination_check.h"
#include "recover_test_support.h"

using namespace recover_test;

TEST(DestinationCheck, MakesMissingFoldersAndRefusesWhatCannotTakeFiles) {
  TempDir tmp;
  WriteAll(tmp / "file", "x");
  ASSERT_EQ(::mkdir((tmp / "readonly").c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;  // root may write into a folder without write permission
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {tmp.path(), ""},
      {tmp / "new", ""},
      {tmp / "deep/er/and//deeper/", ""},
      {tmp / "file", std::strerror(ENOTDIR)},
      {tmp / "file/below", std::strerror(ENOTDIR)},
      {"/proc/quorvel-destination", std::strerror(ENOENT)},
      {tmp / "readonly", root ? "" : std::strerror(EACCES)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrepareDestinationDirectory(c.path), c.reason) << c.path;
    if (c.reason.empty()) {
      EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
    }
  }
  EXPECT_EQ(ReadAll(tmp / "file"), "x");
}

TEST(DestinationCheck, MessageNamesTheFolderAsTyped) {
  EXPECT_EQ(DestinationProblemText("~/Recovered", "Permission denied"),
            "The files cannot be recovered into the folder \"~/Recovered\":\nPermission denied");
}
