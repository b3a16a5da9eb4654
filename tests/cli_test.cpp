// quorvel-cli: its option parser, its user interface, and the program itself
// run end to end on images made by the real tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/cli_ui.h"
#include "platform_support.h"
#include "volume/checks.h"

namespace {

// Lays the words out as main receives them: the program's name first and a null pointer after the
// last argument. The list is taken by value because the parser gets writable pointers into its
// strings.
std::optional<CliArgs> Parse(std::vector<std::string> words, std::string* error) {
  words.insert(words.begin(), "quorvel-cli");
  std::vector<char*> argv;
  // These pointers go into the strings of `words`, so the list must not grow or move from here on;
  // that is why the program's name is put in before this loop.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The count comes from `words`, not from `argv`, so the closing null is left out: "scan E:"
  // gives a count of 3 while `argv` holds 4 pointers.
  return ParseCliArgs(static_cast<int>(words.size()), argv.data(), error);
}

// Mixes the two ways of giving a value, "--entry 3" and "--entry=0", in one command line, since
// both must reach the same field.
TEST(CliOptions, EveryOptionOfTheContract) {
  std::string error;
  std::optional<CliArgs> a =
      Parse({"recover", "--method", "cluster", "--pattern=*.jpg", "--skip-temp", "--previous-format", "fat16",
             "--to", "/tmp/r", "--entry", "3", "--entry=0", "--strict", "--allow-same-volume",
             "--name-by-date", "/ALL", "D:"},
            &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->command, "recover");
  EXPECT_EQ(a->method, CliMethod::Cluster);
  EXPECT_EQ(a->pattern, "*.jpg");
  EXPECT_TRUE(a->skipTemp);
  // Typed as "fat16": the format's name is taken in any case here and kept in capitals, the form
  // that the format question compares with later.
  EXPECT_EQ(a->previousFormat, "FAT16");
  EXPECT_EQ(a->to, "/tmp/r");
  // A repeated --entry adds to the list in the order typed, without sorting. Entry 0 counts as a
  // real number, not as "none given".
  EXPECT_EQ(a->entries, (std::vector<uint32_t>{3, 0}));
  EXPECT_TRUE(a->strict);
  EXPECT_TRUE(a->allowSameVolume);
  EXPECT_TRUE(a->nameByDate);
  EXPECT_EQ(a->sources, (std::vector<std::string>{"/ALL", "D:"}));

  // --thumbnails is accepted together with the pictures method, so the two have to be tested in
  // one command line.
  std::optional<CliArgs> t = Parse({"scan", "--method=pictures", "--thumbnails", "/tmp/thumbs", "--format", "json",
                                     "--output", "out.txt", "E:"},
                                    &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->method, CliMethod::Pictures);
  EXPECT_EQ(t->thumbnails, "/tmp/thumbs");
  EXPECT_EQ(t->format, CliFormat::Json);
  EXPECT_EQ(t->output, "out.txt");

  // With nothing but a command and a source, the fields must hold their defaults: the deleted
  // method, the plain list, and no filters.
  std::optional<CliArgs> d = Parse({"scan", "E:"}, &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->method, CliMethod::Deleted);
  EXPECT_EQ(d->format, CliFormat::List);
  EXPECT_FALSE(d->skipTemp);
  EXPECT_TRUE(d->previousFormat.empty());
  EXPECT_TRUE(d->entries.empty());
  EXPECT_FALSE(d->nameByDate);

}

TEST(CliOptions, WordsThatAreNotOurOptions) {
  // Each row gives the words and what must be left of them: the sources in order, the pattern and
  // the method. An empty pattern stands both for --pattern not given and for "--pattern=".
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> sources;
    std::string pattern;
    CliMethod method;
  } cases[] = {
      // Start-up's switches stay in place and in order; a word of one '-' is one switch.
      {{"scan", "/ALL", "-noprompt", "D:", "-x"}, {"/ALL", "-noprompt", "D:", "-x"}, "", CliMethod::Deleted},
      {{"drives", "./a.img", "/dev/sdc", "b.img"}, {"./a.img", "/dev/sdc", "b.img"}, "", CliMethod::Deleted},
      // A value may start with '-'; an option may be shortened to a prefix naming only it.
      {{"scan", "--pattern", "-x*", "--meth", "cluster", "E"}, {"E"}, "-x*", CliMethod::Cluster},
      {{"scan", "--pattern=", "E"}, {"E"}, "", CliMethod::Deleted},
      // "--" ends the options: what follows is a word like any other.
      {{"scan", "--", "--strict", "E:"}, {"--strict", "E:"}, "", CliMethod::Deleted},
      {{"scan", "-", "E:"}, {"-", "E:"}, "", CliMethod::Deleted},
  };
  for (const auto& c : cases) {
    // Rows are told apart by their second word, so a new row needs at least a command and one more
    // word.
    SCOPED_TRACE(c.words[1]);
    std::string error;
    std::optional<CliArgs> a = Parse(c.words, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->sources, c.sources);
    EXPECT_EQ(a->pattern, c.pattern);
    EXPECT_EQ(a->method, c.method);
    // This matters for the row with "--": its "--strict" has to end up among the sources without
    // switching strict mode on.
    EXPECT_FALSE(a->strict);
  }
}

TEST(CliOptions, HelpAndVersionWhereverTheyStand) {
  const struct {
    std::vector<std::string> words;
    std::string command;
    // The command typed before the help option, whose help is to be shown; empty when none came
    // first, which asks for the general help, and empty for --version as well.
    std::string helpCommand;
  } cases[] = {
      {{"--help"}, "help", ""},
      {{"-h"}, "help", ""},
      {{"scan", "--help"}, "help", "scan"},
      {{"recover", "-h"}, "help", "recover"},
      {{"info", "--strict", "--he", "D:"}, "help", "info"},
      {{"drives", "--help", "--methd"}, "help", "drives"},  // what follows is not read
      {{"--version"}, "version", ""},
      {{"recover", "--version", "--to", "x", "D:"}, "version", ""},
  };
  for (const auto& c : cases) {
    // Taking the last word needs a row that is not empty.
    SCOPED_TRACE(c.words.back());
    std::string error;
    std::optional<CliArgs> a = Parse(c.words, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->command, c.command);
    EXPECT_EQ(a->helpCommand, c.helpCommand);
  }
}

// Each command's help lists its own options and no other command's.
TEST(CliOptions, EachCommandsHelpListsItsOptions) {
  // Pairs a command's name with its bit in the option table's `commands` mask, so that the help
  // text can be checked against the table the parser's options are described in.
  const std::pair<const char*, unsigned> commands[] = {
      {"drives", kCliDrives}, {"info", kCliInfo}, {"scan", kCliScan}, {"recover", kCliRecover}};
  for (const auto& [command, bit] : commands) {
    SCOPED_TRACE(command);
    std::string help = CliHelp(command);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The space after the name keeps a longer command name from passing.
    EXPECT_EQ(help.rfind(std::string("usage: quorvel-cli ") + command + " ", 0), 0u) << help;
    for (const CliOption& o : CliOptions()) {
      // The line break and indent tie the match to the start of an option's line, so a mention of
      // the option inside another's description does not count. An option without a value must be
      // followed by a space, which keeps a short name from matching a longer one that begins with
      // it.
      std::string shown = std::string("\n  --") + o.name + (o.value ? std::string(" ") + o.value : " ");
      // Comparing the two truths checks both directions: an option missing from its own command's
      // help fails, and so does one shown under a command whose bit is not set.
      EXPECT_EQ(help.find(shown) != std::string::npos, (o.commands & bit) != 0) << o.name;
    }
  }
  // An empty command name gives the general help, which must name every option in the table
  // whatever its command bits.
  std::string all = CliHelp("");
  for (const CliOption& o : CliOptions()) EXPECT_NE(all.find(std::string("\n  --") + o.name), std::string::npos);
  // The general help pads the command names into a column, hence the two spaces after "drives";
  // the help of a single command has one space there.
  for (const char* synopsis : {"drives  [SOURCE...]", "info    [options] SOURCE", "scan    [options] SOURCE",
                               "recover [options] --to DIR [--entry N]... SOURCE"})
    EXPECT_NE(all.find(std::string("quorvel-cli ") + synopsis + "\n"), std::string::npos) << synopsis;
}


TEST(CliOptions, UsageErrors) {
  // The --entry rows mark the edges of the number: a sign or trailing letter is refused, and
  // 4294967296 is 2^32, one more than a uint32_t holds, so it must be an error and not wrap round
  // to entry 0.
  const struct {
    std::vector<std::string> words;
    // The whole message is compared. The parser gives the bare text; the program puts its own name
    // before it and a usage hint after it, as the end-to-end test further down expects.
    std::string error;
  } cases[] = {
      {{}, "no command given"},
      {{"undelete", "D:"}, "unknown command 'undelete'"},
      {{"--methd", "scan"}, "unknown option '--methd'; give a command first"},
      {{"scan", "--method", "fast", "D:"}, "--method must be deleted, cluster or pictures"},
      {{"scan", "--format=csv", "D:"}, "--format must be list, json or bodyfile"},
      {{"scan", "--previous-format", "EXT4", "D:"}, "--previous-format must be NTFS, FAT12, FAT16, FAT32 or EXFAT"},
      {{"scan", "--output=", "D:"}, "--output needs a file name"},
      {{"recover", "--entry", "-1", "--to", "x", "D:"}, "--entry needs an entry number"},
      {{"recover", "--entry", "4294967296", "--to", "x", "D:"}, "--entry needs an entry number"},
      {{"recover", "--entry", "1x", "--to", "x", "D:"}, "--entry needs an entry number"},
      {{"recover", "D:"}, "recover needs --to DIR"},
      {{"recover", "--to=", "D:"}, "--to needs a directory"},
      {{"scan", "--method", "pictures", "--thumbnails=", "D:"}, "--thumbnails needs a directory"},
      {{"scan", "--method", "cluster", "--thumbnails", "t", "D:"}, "--thumbnails goes with scan --method pictures"},
      // A missing value, also when the drive would have been the next word.
      {{"scan", "D:", "--method"}, "--method needs a value"},
      {{"recover", "D:", "--to"}, "--to needs a value"},
      {{"scan", "D:", "--pattern"}, "--pattern needs a value"},
      // A misspelt option is refused, not taken for a switch of no effect.
      {{"scan", "--methd", "cluster", "D:"}, "unknown option '--methd'"},
      {{"scan", "--method-cluster", "D:"}, "unknown option '--method-cluster'"},
      {{"recover", "--to", "x", "--entries=3", "D:"}, "unknown option '--entries'"},
      {{"scan", "--s", "D:"}, "ambiguous option '--s' (--skip-temp, --strict)"},
      {{"scan", "--skip-temp=yes", "D:"}, "--skip-temp takes no value"},
      {{"recover", "--to", "x", "--stri=1", "D:"}, "--strict takes no value"},
      // An option of another command is named as such.
      {{"scan", "--to", "x", "D:"}, "--to is not an option of scan"},
      {{"recover", "--method", "pictures", "--thumbnails", "t", "--to", "x", "D:"},
       "--thumbnails is not an option of recover"},
      {{"drives", "--method", "cluster"}, "--method is not an option of drives"},
      {{"info", "--format", "json", "D:"}, "--format is not an option of info"},
      {{"scan", "--name-by-date", "D:"}, "--name-by-date is not an option of scan"},
      {{"recover", "--to", "x", "--name-by-date=1", "D:"}, "--name-by-date takes no value"},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, so a message left by the row before cannot pass for this one's.
    std::string error;
    EXPECT_FALSE(Parse(c.words, &error));
    EXPECT_EQ(error, c.error);
  }
}

// The CLI's interface writing to a temporary file instead of stderr.
class CliInterfaceTest : public ::testing::Test {
 protected:
  // A temporary file from tmpfile is open for both writing and reading and is removed by the
  // system when closed, so no name has to be cleaned up.
  void SetUp() override { out = std::tmpfile(); }
  void TearDown() override { std::fclose(out); }
  // Reads back everything written so far. The position ends up at the end of the file, so later
  // output is added after it, and a second call returns the earlier text again.
  std::string Written() {
    // C streams need a flush or a seek between writing and reading; this also brings buffered text
    // into the file before it is read.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    return text;
  }
  // Owned by the fixture: opened before each test and closed after it. The interfaces get the bare
  // pointer and live inside the test's body, so they are gone before it is closed.
  std::FILE* out = nullptr;
};

// With nobody to ask, a box is answered by its default button and the choice is written below the
// text. Strict mode changes the answer of an Abort, Retry, Ignore box from Ignore to Abort.
TEST_F(CliInterfaceTest, BoxesGoOutWithTheirCaptionAndTakeTheDefault) {
  CliArgs args;
  const struct {
    bool strict;
    unsigned style;
    int answer;
    // Empty for a box with just an OK button: there was no choice, so no answer is reported.
    const char* answerLine;
  } cases[] = {
      {false, MB_OK, IDOK, ""},
      {false, MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDIGNORE, "(answered Ignore)\n"},
      {true, MB_ABORTRETRYIGNORE | MB_ICONQUESTION, IDABORT, "(answered Abort)\n"},
      {false, MB_YESNO, IDYES, "(answered Yes)\n"},
      {false, MB_YESNO | MB_DEFBUTTON2, IDNO, "(answered No)\n"},
      {false, MB_OKCANCEL, IDOK, "(answered OK)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // Going back to the start must come before the cut. Otherwise the next box would be written at
    // the old position and leave a gap of zero bytes before it; without the cut, a shorter text
    // would keep the tail of a longer one.
    std::rewind(out);
    ASSERT_EQ(::ftruncate(fileno(out), 0), 0);
    args.strict = c.strict;
    CliInterface ui(args, out);
    // Constructing the interface makes it the program's current one, so code that asks through
    // UI() reaches it without being handed it.
    EXPECT_EQ(&UI(), &ui);
    // The text is given with "\r\n" line ends, as Windows boxes have them, and must come out with
    // "\n" alone.
    EXPECT_EQ(ui.MessageBox(MSG_LAST_ERROR, "first line\r\nsecond line", "Caption", c.style), c.answer);
    EXPECT_EQ(Written(), std::string("Caption: first line\nsecond line\n") + c.answerLine);
  }
}

// The check is a free function that is not handed an interface, so its box goes to whichever one
// is current. It returns 0 when the failure is ignored and 1 when strict mode answers Abort.
TEST_F(CliInterfaceTest, ConsistencyCheckIsIgnoredUnlessStrict) {
  CliArgs args;
  {
    // The block ends this interface before the strict one is made, so the two are not alive at the
    // same time.
    CliInterface ui(args, out);
    EXPECT_EQ(ConsistencyCheck("volume/raw_io.cpp", 7, "x > 0"), 0);
  }
  args.strict = true;
  {
    CliInterface ui(args, out);
    EXPECT_EQ(ConsistencyCheck("volume/raw_io.cpp", 7, "x > 0"), 1);
  }
  // Searched for rather than compared whole, because both checks have written to the same file,
  // each with its answer line.
  EXPECT_NE(Written().find("Application Internal Error: Internal Program consistency check failed.\n"
                           "In volume/raw_io.cpp at 7: x > 0\n"),
            std::string::npos);
}

// Where the window would open a dialog, the interface answers from the command line's options. An
// option not given leaves either a preset standing or no answer at all.
TEST_F(CliInterfaceTest, DialogsAreAnsweredFromTheOptions) {
  CliArgs args;
  args.method = CliMethod::Pictures;
  args.to = "/tmp/out";
  CliInterface ui(args, out);
  EXPECT_EQ(ui.AskScanMethod(), ScanMethod::PictureRescue);
  EXPECT_EQ(ui.AskListStyle(), 1);  // the details list, unless thumbnails are asked for
  CliArgs withThumbnails = args;
  withThumbnails.thumbnails = "/tmp/thumbs";
  // Style 0 is the thumbnail list. It follows from the --thumbnails directory being set, not from
  // the pictures method, which both interfaces here share.
  EXPECT_EQ(CliInterface(withThumbnails, out).AskListStyle(), 0);
  EXPECT_EQ(ui.AskSaveToDirectory(), std::optional<std::string>("/tmp/out"));
  // Just the last part of the suggested path is kept and put under the --to directory, so the
  // folders of the suggestion do not come along.
  EXPECT_EQ(ui.AskSaveFileName("/home/u/Recovered/IMG_0001.JPG"), std::optional<std::string>("/tmp/out/IMG_0001.JPG"));
  // A backslash separates folders too, even though the path is made for this system:
  // "D:\docs\a.txt" gives "a.txt".
  EXPECT_EQ(ui.AskSaveFileName("D:\\docs\\a.txt"), std::optional<std::string>("/tmp/out/a.txt"));
  // The last part is "..", which would lead out of the --to directory, so no name is given.
  EXPECT_EQ(ui.AskSaveFileName("/home/u/.."), std::nullopt);

  // Without --previous-format the answer is the preset unchanged: index 2 and not reformatted.
  FilesystemFormatAnswer preset{2, 0};
  FilesystemFormatAnswer kept = *ui.AskFilesystemFormat(preset);
  EXPECT_EQ(kept.formatIndex, 2);
  EXPECT_EQ(kept.reformatted, 0);
  // The index is the position in the format question's own order, where NTFS comes last with 3; it
  // is not the order in which the usage text names the formats.
  const std::pair<const char*, int> formats[] = {{"FAT12", 0}, {"FAT16", 1}, {"FAT32", 2}, {"NTFS", 3}};
  for (const auto& [name, index] : formats) {
    // The interface was made before this change and must still see it: it reads the caller's
    // CliArgs when asked, so those have to outlive it.
    args.previousFormat = name;
    FilesystemFormatAnswer a = *ui.AskFilesystemFormat(preset);
    EXPECT_EQ(a.formatIndex, index) << name;
    // Naming a previous format also says that the volume was reformatted, so this turns to 1
    // although the preset holds 0.
    EXPECT_EQ(a.reformatted, 1) << name;
  }
  // An empty directory means --to was not given. The answer is then none, both for a directory and
  // for a file name, rather than a path in the current directory.
  args.to.clear();
  EXPECT_EQ(ui.AskSaveToDirectory(), std::nullopt);
  EXPECT_EQ(ui.AskSaveFileName("a.txt"), std::nullopt);
  // Not a terminal: no progress is drawn.
  ui.WaitOpen();
  ui.WaitSetRange(0, 100);
  ui.WaitSetPos(50);
  ui.PumpMessages();
  ui.WaitClose();
  // The file has been open since the start of the test, so this also shows that the dialogs above
  // were answered without writing a line.
  EXPECT_EQ(Written(), "");
}

TEST_F(CliInterfaceTest, ACommandMayAnswerBoxesItself) {
  CliArgs args;
  CliInterface ui(args, out);
  // The hook is asked before the default is taken. A number from it is the answer; nullopt hands
  // the box back to the usual rule.
  ui.answerBox = [](MessageId id, const std::string&) -> std::optional<int> {
    if (id == IDS_SAME_PARTITION) return IDNO;
    return std::nullopt;
  };
  // Known by its id, whatever its text says.
  EXPECT_EQ(ui.MessageBox(IDS_SAME_PARTITION, "same volume?", "Q", MB_YESNO), IDNO);
  // An empty text changes nothing, since the id alone decides.
  EXPECT_EQ(ui.MessageBox(IDS_SAME_PARTITION, "", "Q", MB_YESNO), IDNO);
  // The reverse case: the same text under another id is not recognised by the hook, so the box
  // takes its default, Yes.
  EXPECT_EQ(ui.MessageBox(MSG_INTERNAL_ERROR, LoadString(IDS_SAME_PARTITION), "Q", MB_YESNO), IDYES);
}

struct CliRun {
  // Stays -1 when the program could not be started as a process or was ended by a signal, so a
  // crash cannot be mistaken for an exit status a test expects.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built quorvel-cli in `cwd` with stdin closed.
CliRun RunCli(const std::vector<std::string>& words, const std::string& cwd) {
  // The output goes to files in a directory of its own, not in `cwd`, so the run does not find
  // them beside the images under test. The directory has to last until both have been read.
  ScratchDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child is a copy of the test process. _exit leaves without running that copy's exit
    // handlers or writing out its buffered output a second time; 127 is the shell's status for a
    // command that could not be run.
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::close(0);
    ::setenv("LC_ALL", "C.UTF-8", 1);  // the system's error texts in English
    std::vector<char*> argv;
    std::string program = QUORVEL_CLI;
    argv.push_back(program.data());
    // `words` is const while execv takes writable pointers, so they point into a copy, which has
    // to live until the call.
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached when execv fails, since on success it does not return. No test expects 127, so a
    // program that cannot be started shows up as a wrong status.
    _exit(127);
  }
  CliRun run;
  int status = 0;
  // Waiting comes before the reading below: until the program has ended, the files may hold just
  // part of its output.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  return run;
}

TEST(CliProgram, DriveArgumentErrorsEndWithStatusTwo) {
  ScratchDir dir;
  // The bad word comes last in each row. In the /ALL row a well-formed "E:" stands before it and
  // does not save the command.
  const std::vector<std::string> cases[] = {
      {"scan", "D:\\TEMP"},
      {"scan", "DD:"},
      {"info", "/ALL", "E:", "C:\\TEMP"},
      {"recover", "--to", "/tmp", "DD"},
      {"drives", "D:\\TEMP"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(words.back());
    CliRun run = RunCli(words, dir.path());
    EXPECT_EQ(run.status, 2);
    // This is start-up's own message, with "Error" as its caption; it has neither the program's
    // name in front nor the usage hint that the parser's errors get.
    EXPECT_EQ(run.err, "Error: Command line argument must be a drive letter\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliProgram, UsageErrorsHelpAndVersion) {
  // An empty directory to run in, so "missing.img" is certain not to exist there.
  ScratchDir dir;
  // What follows the message of a usage error once a scan command is known. Without a valid
  // command the general usage is printed instead.
  const std::string scanHint = "usage: quorvel-cli scan [options] SOURCE\nTry 'quorvel-cli scan --help' for more.\n";
  const struct {
    std::vector<std::string> words;
    int status;
    std::string outStart;  // what stdout starts with
    std::string err;       // all of stderr, or its start when it ends in "..."
  } cases[] = {
      {{}, 2, "", "quorvel-cli: no command given\nusage: quorvel-cli drives  [SOURCE...]\n..."},
      {{"undelete"}, 2, "", "quorvel-cli: unknown command 'undelete'\nusage: quorvel-cli drives  [SOURCE...]\n..."},
      {{"scan", "--methd", "cluster", "./missing.img"}, 2, "", "quorvel-cli: unknown option '--methd'\n" + scanHint},
      {{"scan", "./missing.img", "--method"}, 2, "", "quorvel-cli: --method needs a value\n" + scanHint},
      {{"scan", "--to", "x", "./missing.img"}, 2, "", "quorvel-cli: --to is not an option of scan\n" + scanHint},
      {{"recover", "--to"}, 2, "",
       "quorvel-cli: --to needs a value\nusage: quorvel-cli recover [options] --to DIR [--entry N]... SOURCE\n..."},
      {{"scan", "/ALL", "-noprompt"}, 2, "", "quorvel-cli: scan needs a SOURCE\n" + scanHint},
      {{"scan", "./missing.img"}, 2, "", "Error: Could not open the specified file\n./missing.img: No such file or directory\n"},
      // No file of that name and not a drive letter: start-up's text.
      {{"scan", "missing.img"}, 2, "", "Error: Command line argument must be a drive letter\n"},
      {{"--help"}, 0, "usage: quorvel-cli drives  [SOURCE...]\n", ""},
      {{"drives", "--help"}, 0, "usage: quorvel-cli drives [SOURCE...]\n", ""},
      {{"info", "-h"}, 0, "usage: quorvel-cli info [options] SOURCE\n", ""},
      {{"scan", "--help", "--methd"}, 0, "usage: quorvel-cli scan [options] SOURCE\n", ""},
      {{"recover", "--help"}, 0, "usage: quorvel-cli recover [options] --to DIR [--entry N]... SOURCE\n", ""},
      // The version the build was configured with, then the libraries the program runs with.
      {{"--version"}, 0, std::string("quorvel-cli ") + QUORVEL_VERSION + "\nlibblkid " + QUORVEL_BLKID_VERSION +
                             ", libewf " + QUORVEL_EWF_VERSION, ""},
      {{"scan", "--version", "D:"}, 0, std::string("quorvel-cli ") + QUORVEL_VERSION + "\n", ""},
  };
  for (const auto& c : cases) {
    // The words are joined instead of picking one, because the first row has none.
    std::string shown;
    for (const std::string& w : c.words) shown += " " + w;
    SCOPED_TRACE(shown);
    CliRun run = RunCli(c.words, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
    // An empty start matches any output, so the rows that must print nothing to stdout need this
    // check of their own.
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    // A closing "..." asks for a prefix, anything else for the exact text, so an empty `err`
    // demands a silent stderr. The size is tested first because the unsigned subtraction would
    // wrap for texts shorter than three characters.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(run.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << run.err;
    else
      EXPECT_EQ(run.err, c.err);
  }
  EXPECT_NE(RunCli({"--version"}, dir.path()).out.find(", libjpeg"), std::string::npos) << "the JPEG decoder is named too";
  CliRun help = RunCli({"scan", "--help"}, dir.path());
  EXPECT_NE(help.out.find("--previous-format NTFS|FAT12|FAT16|FAT32"), std::string::npos);
  // --to belongs to recover, so its line must be absent from the help of scan.
  EXPECT_EQ(help.out.find("--to DIR "), std::string::npos) << help.out;
}

// A word without '/' is a file when one of that name exists, unless it has a
// drive letter's form: Z and Z: stay drive letters beside files named so.
TEST(CliProgram, BarePathsAndDriveLetters) {
  ScratchDir dir;
  ASSERT_TRUE(MakeFatImage(dir / "card.img", 12, 1440));
  // Three copies of one image under names that differ in form: "Z" and "Z:" look like drive
  // letters, "disk" does not. If a drive-letter word were read as a file, its output would show
  // FAT12.
  for (const char* name : {"Z", "Z:", "disk"}) ASSERT_TRUE(RunQuietly("cp '" + (dir / "card.img") + "' '" + (dir / name) + "'"));
  const std::string fat12 = "filesystem: FAT12\n";
  const struct {
    std::vector<std::string> words;
    // 1 says the word was well formed but the drive could not be used; badly formed arguments end
    // with 2 in the tests above.
    int status;
    bool readsTheFile;
  } cases[] = {
      {{"info", "card.img"}, 0, true},
      {{"info", "./card.img"}, 0, true},
      {{"info", "disk"}, 0, true},
      {{"info", "./Z"}, 0, true},
      {{"info", "./Z:"}, 0, true},
      {{"info", "Z"}, 1, false},   // drive Z: is not in the table
      {{"info", "Z:"}, 1, false},
      {{"info", "card.img", "Z:\\"}, 1, false},  // the last word counts
      {{"info", "Z:", "card.img"}, 0, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += " " + w;
    SCOPED_TRACE(shown);
    CliRun run = RunCli(c.words, dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    // Both sides are truths, so a row fails also when the file was read although the word should
    // have meant a drive.
    EXPECT_EQ(run.out.rfind(fat12, 0) == 0, c.readsTheFile) << run.out;
  }
  // A bare path scans as its ./ form does, and is named as a path.
  CliRun bare = RunCli({"scan", "card.img"}, dir.path());
  CliRun dotted = RunCli({"scan", "./card.img"}, dir.path());
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, dotted.out);
  // The letter given to an image depends on the drives the machine has, so the match begins just
  // after it.
  EXPECT_NE(bare.err.find(":\\ (card.img)"), std::string::npos) << bare.err;
  // The image given by a bare name is listed with its full path, while "Z" asks for a drive and
  // must not bring in the file of that name.
  CliRun listed = RunCli({"drives", "card.img", "Z"}, dir.path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(dir / "card.img"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find(dir / "Z"), std::string::npos) << listed.out;
}

TEST(CliProgram, DrivesListsAttachedImages) {
  ScratchDir dir;
  ASSERT_TRUE(MakeFatImage(dir / "x.img", 32, 40000));
  ASSERT_TRUE(MakeFatImage(dir / "floppy.img", 12, 1440));
  ASSERT_TRUE(MakeNtfsImage(dir / "disk.img", 8));
  // A file of zeros with no file system on it, which is to be listed as RAW.
  ASSERT_TRUE(RunQuietly("truncate -s 1M '" + (dir / "blank.img") + "'"));
  // The bad word stands between good ones, to show that the sources are checked as a whole: the
  // valid images before it are not listed either.
  CliRun run = RunCli({"drives", "./x.img", "/ALL", "floppy.img/", dir / "disk.img", "./blank.img", "./x.img"}, dir.path());
  // "floppy.img/" names no file: refused before anything is listed.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");

  run = RunCli({"drives", "./x.img", "/ALL", dir / "disk.img", "./floppy.img", "./blank.img", "./x.img"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The machine's own drives come first; each image is listed once, in order.
  std::vector<std::string> imageLines;
  size_t start = 0;
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = run.out.substr(start, end - start);
    // The machine's own drives differ from one host to the next, so the lines kept are those that
    // name the scratch directory.
    if (line.find(dir.path()) != std::string::npos) imageLines.push_back(line);
  }
  // Five image words but four lines, since ./x.img is given twice. This has to stop the test when
  // it fails, because the loop below reads four lines by index.
  ASSERT_EQ(imageLines.size(), 4u) << run.out;
  // The order is that of first mention: x.img stays in front although it is named again at the
  // end. The FAT12 floppy is listed as plain "FAT", without the width that info prints.
  const struct {
    const char* fileSystem;
    const char* name;
  } expected[] = {{"FAT32", "x.img"}, {"NTFS", "disk.img"}, {"FAT", "floppy.img"}, {"RAW", "blank.img"}};
  char previousLetter = 0;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(imageLines[i]);
    char letter = imageLines[i][0];
    // Letters must rise from line to line but need not be neighbours; starting from 0 lets the
    // first line have any letter.
    EXPECT_GT(letter, previousLetter);
    previousLetter = letter;
    EXPECT_EQ(imageLines[i].substr(1, 3), ":\\ ");
    EXPECT_NE(imageLines[i].find(" removable "), std::string::npos);
    // The spaces on both sides make it a whole word, so "FAT" for the floppy is not satisfied by
    // "FAT32".
    EXPECT_NE(imageLines[i].find(std::string(" ") + expected[i].fileSystem + " "), std::string::npos);
    // The path ends the line, so it is compared with exactly as many characters from the end.
    EXPECT_EQ(imageLines[i].substr(imageLines[i].size() - (dir / expected[i].name).size()), dir / expected[i].name);
  }
}

}  // namespace
