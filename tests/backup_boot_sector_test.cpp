// Volumes whose sector 0 is damaged, end to end through quorvel-cli: a FAT32
// volume made by mkfs.fat (and mtools) is read with its backup boot sector
// (sector 6, or the one sector 0's backup field names), an NTFS volume made
// by mkntfs (and ntfscp) with the one in its last sector. Each lists exactly
// what the intact volume lists, says once which copy it used, and lists no
// live file as deleted; on FAT32 The Sleuth Kit's fls, which also reads the
// copy, agrees. A volume without a sound copy says nothing of one.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli_run_support.h"
#include "tests/platform_support.h"
#include "tests/recover_test_support.h"
#include "tests/scan_test_support.h"

namespace {

using namespace recover_test;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The names The Sleuth Kit lists as deleted.
std::set<std::string> FlsDeleted(const std::string& image) {
  std::set<std::string> names;
  const std::string out = RunShell("fls -r -d -p " + Quote(image)).output;
  const std::regex line(R"(\* [0-9-]+(?:\(realloc\))?:\t([^\n]*))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    if ((*it)[1].str().rfind("$OrphanFiles", 0) != 0) names.insert((*it)[1]);
  return names;
}

std::set<std::string> ListedNames(const std::string& listing) {
  std::set<std::string> names;
  for (size_t at = 0, end; at < listing.size(); at = end + 1) {
    end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    if (end > at) names.insert(listing.substr(at, listing.find('\t', at) - at));
  }
  return names;
}

void Damage(const std::string& image, uint64_t offset, size_t length) {
  WriteBytes(image, offset, std::vector<uint8_t>(length, 0));
}

struct Case {
  const char* what;
  bool fat;
  std::string make;       // the shell command that makes and fills IMG (with a deleted file "gone file.bin")
  uint64_t damageAt;      // byte offset and length zeroed to damage sector 0
  size_t damageLength;
  std::string copyNamed;  // "FAT32 backup boot sector (sector N)" or the NTFS one; empty for none
  uint64_t alsoDamage = 0;  // a second stretch zeroed (the copy itself), 0 for none
};

std::string FatMake(const std::string& options, int kib = 40000) {
  return "mkfs.fat -C -F 32 -i 12345678 " + options + " IMG " + std::to_string(kib) + " && MTOOLS_SKIP_CHECK=1 mcopy -i IMG DATA '::gone file.bin' && "
         "MTOOLS_SKIP_CHECK=1 mcopy -i IMG DATA ::kept.bin && MTOOLS_SKIP_CHECK=1 mdel -i IMG '::gone file.bin'";
}

std::string NtfsMake(const std::string& options, int mib) {
  const std::string mark = std::string(QUORVEL_SOURCE_DIR) + "/scripts/samples/ntfs_mark_deleted.py";
  return "truncate -s " + std::to_string(mib) + "M IMG && PATH=\"$PATH:/usr/sbin:/sbin\" mkntfs -q -F -f " + options +
         " IMG && ntfscp -q IMG DATA 'gone file.bin' && ntfscp -q IMG DATA kept.bin && python3 '" + mark +
         "' IMG $(ntfsls -i IMG | awk '/ gone file.bin$/ {print $1}')";
}

TEST(BackupBootSector, DamagedSectorZeroListsWhatTheIntactVolumeLists) {
  if (!HaveTool("mcopy") || !HaveTool("mkntfs") || !HaveTool("ntfscp") || !HaveTool("ntfsls") || !HaveTool("fls"))
    GTEST_SKIP() << "mtools, ntfs-3g tools or The Sleuth Kit missing";
  const std::vector<Case> cases = {
      {"FAT32, sector 0 zeroed", true, FatMake(""), 0, 512, "FAT32 backup boot sector (sector 6)"},
      {"FAT32 with its copy in sector 3, jump byte lost", true, FatMake("-b 3"), 0, 3, "FAT32 backup boot sector (sector 3)"},
      {"FAT32 of 4096-byte sectors, sector 0 zeroed", true, FatMake("-S 4096 -s 1", 300000), 0, 4096,
       "FAT32 backup boot sector (sector 6)"},
      {"FAT32, sector 0 and its copy zeroed", true, FatMake(""), 0, 512, "", 6 * 512},
      {"NTFS, sector 0 zeroed", false, NtfsMake("-c 4096", 32), 0, 512, "NTFS backup boot sector (sector 65535)"},
      {"NTFS of 128 KiB clusters, sector 0 zeroed", false, NtfsMake("-c 131072", 64), 0, 512,
       "NTFS backup boot sector (sector 131071)"},
      {"NTFS of 4096-byte sectors, sector 0 zeroed", false, NtfsMake("-s 4096 -c 4096", 32), 0, 4096,
       "NTFS backup boot sector (sector 8191)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const std::string image = scratch / "vol.img";
    WriteWholeFile(scratch / "data", std::string(150000, 'q') + "end");
    std::string make = std::regex_replace(c.make, std::regex("IMG"), Quote(image));
    make = std::regex_replace(make, std::regex("DATA"), Quote(scratch / "data"));
    ASSERT_TRUE(RunQuietly(make)) << make;

    const CliRun intact = Cli(scratch.path(), "scan " + Quote(image));
    ASSERT_EQ(intact.status, 0) << intact.err;
    ASSERT_EQ(ListedNames(intact.out), std::set<std::string>{"gone file.bin"}) << intact.out;
    if (c.fat) {
      EXPECT_EQ(FlsDeleted(image), ListedNames(intact.out));
    }

    Damage(image, c.damageAt, c.damageLength);
    if (c.alsoDamage) Damage(image, c.alsoDamage, 512);
    const CliRun damaged = Cli(scratch.path(), "scan " + Quote(image));
    if (c.copyNamed.empty()) {
      EXPECT_EQ(Count(damaged.err, "backup boot sector"), 0u) << damaged.err;
      EXPECT_NE(ListedNames(damaged.out), ListedNames(intact.out)) << damaged.out;
      continue;
    }
    EXPECT_EQ(damaged.status, 0) << damaged.err;
    EXPECT_EQ(damaged.out, intact.out);
    EXPECT_EQ(Count(damaged.err, "backup boot sector"), 1u) << damaged.err;
    EXPECT_EQ(Count(damaged.err, c.copyNamed), 1u) << damaged.err;
    EXPECT_EQ(damaged.err.find("Internal"), std::string::npos) << damaged.err;
    // The Sleuth Kit looks for the FAT32 copy in 512-byte sectors only.
    if (c.fat && c.damageLength < 4096) {
      EXPECT_EQ(FlsDeleted(image), ListedNames(damaged.out));
    }
  }
}

}  // namespace
