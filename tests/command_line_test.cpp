// Start-up's drive argument: which argument counts, which forms are accepted,
// and what the user sees otherwise.
#include <gtest/gtest.h>

#include "platform_support.h"
#include "scan/command_line.h"
#include "ui/scripted_ui.h"
#include "volume/system_services.h"

namespace {

// One row of the drive table: the arguments given to ResolveCommandLineDrive, the result it must
// return, and the text it must hand back. Rejected rows leave the text empty because it is not
// compared for them.
struct DriveArgumentCase {
  std::vector<std::string> args;
  bool accepted;
  std::string drive;  // commandLineDrive when accepted
};

TEST(CommandLineDrive, FormsOfTheDriveArgument) {
  const DriveArgumentCase cases[] = {
      {{}, true, ""},
      {{""}, true, ""},
      {{"D"}, true, "D"},
      {{"d"}, true, "d"},
      {{"D:"}, true, "D:"},
      {{"D:\\"}, true, "D:\\"},
      {{"7:"}, true, "7:"},                       // the first character is not tested
      {{"\xC3\xA9:"}, true, "\xC3\xA9:"},         // é: is two UTF-16 units
      {{"\xC3\xA9"}, true, "\xC3\xA9"},           // one unit
      {{"D:\\TEMP"}, false, ""},
      {{"DD:"}, false, ""},
      {{"D\\"}, false, ""},
      {{"D;"}, false, ""},
      {{"DE"}, false, ""},
      {{"\xF0\x9F\x98\x80"}, false, ""},          // one emoji is a surrogate pair: length 2, no ':'
      {{"\xF0\x9F\x98\x80:"}, false, ""},         // length 3, second unit not ':'
      {{"/ALL", "-noprompt"}, true, ""},          // switches have no effect
      {{"/ALL", "D:", "-noprompt"}, true, "D:"},
      {{"--whatever", "/x", "E"}, true, "E"},
      {{"C:", "E:"}, true, "E:"},                 // the last one wins
      {{"C:\\TEMP", "E:"}, true, "E:"},
      {{"E:", "C:\\TEMP"}, false, ""},
  };
  for (const DriveArgumentCase& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible in a failure trace: {""} prints "[]", while no
    // arguments print nothing.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    // The resolver is not given this object, yet its message boxes are recorded here, so it has to
    // exist before the call. Building a new one for each row starts the box count at zero.
    ScriptedInterface ui;
    DriveTable drives;
    // A starting value no row expects proves that an accepted row without a drive argument really
    // clears the output.
    std::string drive = "untouched";
    EXPECT_EQ(ResolveCommandLineDrive(c.args, drives, &drive), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(drive, c.drive);
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      // This must be an ASSERT, since the lines below index boxes[0].
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, "Command line argument must be a drive letter");
      EXPECT_EQ(ui.boxes[0].caption, "Error");
      EXPECT_EQ(ui.boxes[0].style, unsigned{MB_OK | MB_SETFOREGROUND});
    }
  }
}

TEST(CommandLineDrive, SwitchesAndSourcePaths) {
  // Files of these names exist; drive letters keep their meaning beside them.
  auto exists = [](const std::string& p) {
    // Names are compared as whole strings, so "./card.img" and "images/x.img" count as absent here
    // and must be classed as paths by their form alone.
    for (const char* name : {"/card.img", "card.img", "C", "C:", "C:\\", "-card.img"})
      if (p == name) return true;
    return false;
  };
  // When both flags are false, the argument is left to the drive letter check. Existence decides
  // some rows: "/card.img" is a path but "/other.img" a switch, whereas "-card.img" stays a switch
  // although it exists.
  struct Case {
    std::string arg;
    bool isSwitch;
    bool isPath;
  } cases[] = {
      {"/ALL", true, false},       {"-noprompt", true, false},   {"--strict-ish", true, false},
      {"./card.img", false, true}, {"/dev/sdc1", false, true},   {"images/x.img", false, true},
      {"/card.img", false, true},  {"/other.img", true, false},  {"D:", false, false},
      {"-x/y", true, false},       {"", false, false},
      {"card.img", false, true},   {"other.img", false, false},  {"C", false, false},
      {"C:", false, false},        {"C:\\", false, false},        {"-card.img", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(IsSwitchArgument(c.arg, exists), c.isSwitch);
    EXPECT_EQ(IsSourcePathArgument(c.arg, exists), c.isPath);
  }
}

// GoogleTest builds a new fixture for each test, so the drive table starts empty and the first
// image attached can be expected at C.
class CommandLineSourcePath : public ::testing::Test {
 protected:
  ScratchDir dir;
  DriveTable drives;
};

TEST_F(CommandLineSourcePath, ImagePathIsAttachedAndStandsForItsLetter) {
  std::string image = dir / "card.img";
  ASSERT_TRUE(MakeFatImage(image, 12, 1440));
  ScriptedInterface ui;
  std::string drive;
  // The path comes last and so overrules "D:"; what comes back is the root of the letter it was
  // attached under, not the path itself.
  ASSERT_TRUE(ResolveCommandLineDrive({"/ALL", "D:", image}, drives, &drive));
  EXPECT_EQ(drive, "C:\\");
  const DriveEntry* entry = drives.Find('C');
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fileSystem, "FAT");
  EXPECT_TRUE(ui.boxes.empty());
  // A drive argument after the path wins, and the path is not attached again.
  ASSERT_TRUE(ResolveCommandLineDrive({image, "D:"}, drives, &drive));
  EXPECT_EQ(drive, "D:");
  // The one entry is still C from the first call, so "D:" was accepted although the table holds no
  // such letter.
  EXPECT_EQ(drives.Entries().size(), 1u);
}

TEST_F(CommandLineSourcePath, UnusablePathShowsWhy) {
  // The reason is the system's error text, which the box appends after the path and a colon.
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {dir / "missing.img", "No such file or directory"},
      {dir.path() + "/", "Is a directory"},
      {"/dev/null", "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScriptedInterface ui;
    std::string drive = "untouched";
    EXPECT_FALSE(ResolveCommandLineDrive({c.path}, drives, &drive));
    EXPECT_EQ(drive, "untouched");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Could not open the specified file\n" + c.path + ": " + c.reason);
    EXPECT_EQ(ui.boxes[0].caption, "Error");
  }
  // The table is shared by all the rows, so this also shows that no failed attempt left an entry
  // behind.
  EXPECT_TRUE(drives.Entries().empty());
}

}  // namespace
