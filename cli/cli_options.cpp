/*
 * Turns the command line into a CliArgs and writes the help and usage texts, working from two
 * static tables, kOptions and kCommands. ParseCliArgs takes the first word as the command, hands
 * the rest to getopt_long with one entry per option row, checks the row's command bits and lets
 * the row's apply function store the value. Checks that involve two settings wait until the words
 * have been read. When getopt refuses a long option, LongOptionRefusal searches the table again to
 * say why. Other words are only collected in `sources`; source, sourceIsPath, driveRoot and
 * driveLetter keep their defaults here.
 */
#include "cli/cli_options.h"

#include <getopt.h>

#include <array>
#include <cctype>
#include <cstring>

namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
  // and a byte of UTF-8 text can be negative as a char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Takes decimal digits only, so "+5", "-1" and " 5" are refused, and *value is written only on
// success. Leading zeros pass: "007" gives 7.
bool ParseEntryNumber(const std::string& text, uint32_t* value) {
  // Ten digits are enough for 4294967295, and the cap keeps v at 9999999999 or less, which a
  // uint64_t holds without overflow.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // 4294967295 passes; 4294967296 also has ten digits and is refused here, before the cast could
  // cut it to 0.
  if (v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Returns false so that an apply function can set the message and report the failure in one return
// statement.
bool Refuse(std::string* error, const char* text) {
  *error = text;
  return false;
}

// Stores a value that may not be empty.
bool NonEmpty(std::string* field, const std::string& value, std::string* error, const char* refusal) {
  // In fields such as output, thumbnails and to, empty means the option was not given, so
  // "--output=" has to be refused rather than stored.
  if (value.empty()) return Refuse(error, refusal);
  *field = value;
  return true;
}

// The option table. A new option is one more row (and its field in CliArgs).
const CliOption kOptions[] = {
    {"method", "deleted|cluster|pictures", kCliScan | kCliRecover, "the scan method (default deleted)",
     [](CliArgs& a, const std::string& v, std::string* e) {
       // The names are matched exactly, in lower case. Given twice, the last --method wins.
       if (v == "deleted") a.method = CliMethod::Deleted;
       else if (v == "cluster") a.method = CliMethod::Cluster;
       else if (v == "pictures") a.method = CliMethod::Pictures;
       else return Refuse(e, "--method must be deleted, cluster or pictures");
       return true;
     }},
    {"pattern", "PAT", kCliScan | kCliRecover, "list only names matching the wildcard pattern",
     [](CliArgs& a, const std::string& v, std::string*) {
       // An empty value is accepted and amounts to leaving the option out.
       a.pattern = v;
       return true;
     }},
    {"skip-temp", nullptr, kCliScan | kCliRecover, "skip files in temp directories and .tmp files",
     [](CliArgs& a, const std::string&, std::string*) {
       a.skipTemp = true;
       return true;
     }},
    {"previous-format", "NTFS|FAT12|FAT16|FAT32|EXFAT", kCliScan | kCliRecover,
     "the file system the volume had before it was\nreformatted (cluster and picture scans)",
     [](CliArgs& a, const std::string& v, std::string* e) {
       // "fat32" is stored as "FAT32", because AskFilesystemFormat compares the field with
       // upper-case names.
       std::string name = Upper(v);
       if (name != "NTFS" && name != "FAT12" && name != "FAT16" && name != "FAT32" && name != "EXFAT")
         return Refuse(e, "--previous-format must be NTFS, FAT12, FAT16, FAT32 or EXFAT");
       a.previousFormat = name;
       return true;
     }},
    {"format", "list|json|bodyfile", kCliScan,
     "list: the saved-list format (TAB-separated, CR LF);\njson: one object per line per entry;\n"
     "bodyfile: The Sleuth Kit's body format (mactime -b)",
     [](CliArgs& a, const std::string& v, std::string* e) {
       if (v == "list") a.format = CliFormat::List;
       else if (v == "json") a.format = CliFormat::Json;
       else if (v == "bodyfile") a.format = CliFormat::BodyFile;
       else return Refuse(e, "--format must be list, json or bodyfile");
       return true;
     }},
    {"output", "FILE", kCliScan, "write the list to FILE instead of stdout",
     [](CliArgs& a, const std::string& v, std::string* e) {
       return NonEmpty(&a.output, v, e, "--output needs a file name");
     }},
    {"thumbnails", "DIR", kCliScan,
     "with --method pictures: write each picture's thumbnail\n(160 x 120) as DIR/N.png, N its entry number",
     [](CliArgs& a, const std::string& v, std::string* e) {
       return NonEmpty(&a.thumbnails, v, e, "--thumbnails needs a directory");
     }},
    {"to", "DIR", kCliRecover, "the destination directory (made when missing)",
     [](CliArgs& a, const std::string& v, std::string* e) { return NonEmpty(&a.to, v, e, "--to needs a directory"); }},
    {"entry", "N", kCliRecover,
     "the entry to recover (repeatable); N is the 0-based\nline index of the entry in `scan` output;\n"
     "default every file not rated \"Hopeless\"",
     [](CliArgs& a, const std::string& v, std::string* e) {
       uint32_t n = 0;
       if (!ParseEntryNumber(v, &n)) return Refuse(e, "--entry needs an entry number");
       // Numbers are kept in the order given, repeats included. Nothing here compares them with
       // the number of entries a scan finds.
       a.entries.push_back(n);
       return true;
     }},
    {"keep-folders", nullptr, kCliRecover,
     "recreate each entry's folder under DIR (lost folders\nunder DIR/_lost/) instead of one flat folder",
     [](CliArgs& a, const std::string&, std::string*) {
       a.keepFolders = true;
       return true;
     }},
    {"from", "LIST", kCliRecover,
     "recover the entries of LIST, a `scan --format json`\noutput of the same volume, without scanning again",
     [](CliArgs& a, const std::string& v, std::string* e) { return NonEmpty(&a.from, v, e, "--from needs a list file"); }},
    {"allow-same-volume", nullptr, kCliRecover, "allow a destination on the scanned volume",
     [](CliArgs& a, const std::string&, std::string*) {
       a.allowSameVolume = true;
       return true;
     }},
    {"partition", "N", kCliScan | kCliRecover,
     "only partition N of a SOURCE that holds a partition\ntable (its number as `drives` shows it); default\n"
     "every partition, in order",
     [](CliArgs& a, const std::string& v, std::string* e) {
       uint32_t n = 0;
       // 0 is refused because a.partition uses it for "every partition". The upper bound also
       // keeps the cast to int in range.
       if (!ParseEntryNumber(v, &n) || n == 0 || n > 256) return Refuse(e, "--partition needs a partition number (1 to 256)");
       a.partition = static_cast<int>(n);
       return true;
     }},
    {"name-by-date", nullptr, kCliRecover,
     "name the pictures carved without a name by when they\nwere taken and the camera "
     "(\"2008-10-22 16.28.05 NIKON D70.jpg\")",
     [](CliArgs& a, const std::string&, std::string*) {
       a.nameByDate = true;
       return true;
     }},
    {"strict", nullptr, kCliInfo | kCliScan | kCliRecover, "answer internal consistency checks with Abort",
     [](CliArgs& a, const std::string&, std::string*) {
       a.strict = true;
       return true;
     }},
    {"help", nullptr, kCliEveryCommand, "show this text",
     [](CliArgs& a, const std::string&, std::string*) {
       // The command is saved before it is overwritten: `scan --help` ends with helpCommand "scan"
       // and command "help".
       a.helpCommand = a.command;
       a.command = "help";
       return true;
     }},
    {"version", nullptr, kCliEveryCommand, "show the program's version and its libraries",
     [](CliArgs& a, const std::string&, std::string*) {
       a.command = "version";
       return true;
     }},
};

// The bit ties a command to the option table: an option is accepted for the command, and listed in
// its help, when CliOption::commands has the same bit set.
struct CliCommand {
  const char* name;
  unsigned bit;
  const char* synopsis;  // after "quorvel-cli NAME "
  const char* about;
};

const CliCommand kCommands[] = {
    {"drives", kCliDrives, "[SOURCE...]",
     "Lists the drive table: this machine's drives, then every SOURCE named,\n"
     "one a line: root path, drive type, file system (RAW when none is known), size,\n"
     "source (\"SOURCE partition N\" for each partition of a partitioned image,\n"
     "\"SOURCE unpartitioned space\" for the space outside them)."},
    {"info", kCliInfo, "[options] SOURCE",
     "Loads the volume and prints its file system and geometry, one \"name: value\" a line;\n"
     "of a partitioned SOURCE each of its drives, after a \"drive:\" line."},
    {"scan", kCliScan, "[options] SOURCE",
     "Scans the volume and prints the files found, one a line, numbered from 0\n"
     "in output order. Messages go to stderr, prefixed by their caption."},
    {"recover", kCliRecover, "[options] --to DIR [--entry N]... SOURCE",
     "Scans as scan does (or, with --from LIST, takes the entries of a saved JSON\n"
     "list of the same volume), then recovers the chosen entries into DIR (never\n"
     "over an existing file), prints a summary and writes DIR/recovery.json."},
};

const char kSourceText[] =
    "SOURCE is a drive letter (D, D: or D:\\) from the drive table that `drives` prints,\n"
    "or the path of a disk image or block device (./card.img, /dev/sdc1, or card.img\n"
    "when such a file exists), which is attached to the next free letter. A drive\n"
    "letter wins over a file of the same name: write a file named C as ./C.\n"
    "Other words starting with '/' or '-' are ignored; of several SOURCE words the last\n"
    "one counts.\n";

const char kExitText[] = "exit status: 0 done, 1 nothing readable or the scan or recovery failed,\n"
                         "2 usage or drive-argument error\n";

// The match is exact. Null covers the empty name, "help" and "version" too, and the help functions
// take it as "no single command". The result points into the static table, so it stays valid.
const CliCommand* FindCommand(const std::string& name) {
  for (const CliCommand& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The options of `bit`'s command, one or more lines each.
std::string OptionLines(unsigned bit) {
  // Width of the left column. "  --method deleted|cluster|pictures" is 35 characters, so with two
  // spaces after it the help still fits on the same line.
  constexpr size_t kHelpColumn = 37;
  std::string text;
  for (const CliOption& o : kOptions) {
    if (!(o.commands & bit)) continue;
    std::string left = std::string("  --") + o.name;
    if (o.value) left += std::string(" ") + o.value;
    // "  --previous-format NTFS|FAT12|FAT16|FAT32|EXFAT" is 48 characters, so it gets a line of
    // its own and the help starts on the next one.
    if (left.size() + 2 > kHelpColumn) {  // at least two spaces before the help
      text += left + "\n";
      left.clear();
    }
    // After the split above `left` is empty and becomes 37 spaces, so the help begins in the same
    // column either way.
    left.resize(kHelpColumn, ' ');
    const char* help = o.help;
    // Each pass writes one line that ends in '\n' and then blanks `left`, so the option's name
    // appears only once. The last piece has no '\n' and is added after the loop.
    for (const char* end; (end = std::strchr(help, '\n')) != nullptr; help = end + 1) {
      text += left + std::string(help, end) + "\n";
      left.assign(kHelpColumn, ' ');
    }
    text += left + help + "\n";
  }
  return text;
}

std::string Synopses() {
  std::string text;
  const char* lead = "usage: ";
  for (const CliCommand& c : kCommands) {
    std::string name = c.name;
    name.resize(7, ' ');  // the longest command's length: the synopses line up
    text += std::string(lead) + "quorvel-cli " + name + " " + c.synopsis + "\n";
    // As wide as "usage: ", so the later synopses line up under the first.
    lead = "       ";
  }
  text += "       quorvel-cli COMMAND --help\n       quorvel-cli --version\n";
  return text;
}

// The word of argv that getopt was looking at ("--name=value" or "-x").
std::string OptionName(const std::string& word) { return word.substr(0, word.find('=')); }

// Why getopt refused the long option `word`: unknown, ambiguous, or a switch given a value.
std::string LongOptionRefusal(const std::string& word) {
  // `word` must start with "--": substr(2) below relies on it, and both calls in ParseCliArgs test
  // for it first.
  std::string name = OptionName(word);
  std::string typed = name.substr(2);
  std::vector<const CliOption*> matches;
  for (const CliOption& o : kOptions) {
    // A full name beats prefixes, as it does in getopt: assign drops the partial matches found so
    // far and the search ends.
    if (typed == o.name) {
      matches.assign(1, &o);
      break;
    }
    // "--p" collects pattern, previous-format and partition, and so is reported as ambiguous. An
    // empty name is kept out because a comparison of zero characters would match each row.
    if (!typed.empty() && std::strncmp(o.name, typed.c_str(), typed.size()) == 0) matches.push_back(&o);
  }
  // The message gives the full name even for an abbreviation: "--skip=1" is answered with
  // "--skip-temp takes no value".
  if (matches.size() == 1 && word.find('=') != std::string::npos && !matches[0]->value)
    return std::string("--") + matches[0]->name + " takes no value";
  if (matches.size() > 1) {
    std::string text = "ambiguous option '" + name + "' (";
    for (size_t i = 0; i < matches.size(); ++i) text += (i ? ", --" : "--") + std::string(matches[i]->name);
    return text + ")";
  }
  return "unknown option '" + name + "'";
}

}  // namespace

std::span<const CliOption> CliOptions() { return kOptions; }

std::string CliHelp(const std::string& command) {
  // A name that is not in kCommands, such as "" or "help", gets the text for all commands with the
  // whole option list.
  const CliCommand* one = FindCommand(command);
  if (!one) {
    std::string text = Synopses() + "\n";
    for (const CliCommand& c : kCommands) text += std::string(c.name) + ": " + c.about + "\n";
    text += std::string("\n") + kSourceText + "\noptions:\n" + OptionLines(kCliEveryCommand) + "\n" + kExitText;
    return text;
  }
  return std::string("usage: quorvel-cli ") + one->name + " " + one->synopsis + "\n\n" + one->about + "\n\n" + kSourceText +
         "\noptions:\n" + OptionLines(one->bit) + "\n" + kExitText;
}

std::string CliUsageHint(const std::string& command) {
  const CliCommand* one = FindCommand(command);
  if (!one) return Synopses() + "Try 'quorvel-cli --help' for more.\n";
  return std::string("usage: quorvel-cli ") + one->name + " " + one->synopsis + "\nTry 'quorvel-cli " + one->name +
         " --help' for more.\n";
}

std::optional<CliArgs> ParseCliArgs(int argc, char** argv, std::string* error) {
  CliArgs args;
  auto fail = [&](const std::string& text) -> std::optional<CliArgs> {
    *error = text;
    return std::nullopt;
  };
  if (argc < 2) return fail("no command given");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    args.command = "help";
    return args;
  }
  if (first == "--version") {
    args.command = "version";
    return args;
  }
  // An option before the command cannot be checked against a command's bits, so it ends the parse
  // here, whether or not the table has it.
  if (first.compare(0, 2, "--") == 0) return fail(LongOptionRefusal(first) + "; give a command first");
  const CliCommand* command = FindCommand(first);
  if (!command) return fail("unknown command '" + first + "'");
  args.command = first;

  // Every option is known to getopt, also those of other commands, so that
  // `scan --to DIR` is told it is recover's option rather than unknown.
  constexpr int kFirstOptionValue = 256;
  // Each row returns 256 plus its index, so a result can be turned back into a row and cannot be
  // mistaken for getopt's own 1, ':' or '?'. The row with index 3, previous-format, comes back as
  // 259.
  std::vector<option> longOptions;
  for (size_t i = 0; i < std::size(kOptions); ++i)
    longOptions.push_back({kOptions[i].name, kOptions[i].value ? required_argument : no_argument, nullptr,
                           kFirstOptionValue + static_cast<int>(i)});
  // getopt_long finds the end of the array by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt sees the command as its argv[0]. "-" keeps every other word in
  // place (returned as 1, in order: the last SOURCE counts); ":" reports a
  // missing value apart from an unknown option. No short options: a word of
  // one '-' is one of start-up's switches (each of its letters comes back
  // as unknown while getopt stays on that word).
  int count = argc - 1;
  char** words = argv + 1;
  // Keeps getopt from printing messages of its own; the caller gets the text through *error
  // instead.
  opterr = 0;
  optind = 0;  // start afresh (glibc)
  int lastSwitch = -1;
  for (;;) {
    // Read before the call, because getopt_long may move optind past the word, and past a separate
    // value after it. An optind of 0 means the scan is about to start at word 1.
    const int at = optind == 0 ? 1 : optind;  // the word getopt looks at next
    int index = -1;
    int c = getopt_long(count, words, "-:", longOptions.data(), &index);
    if (c == -1) break;
    const std::string word = at < count ? words[at] : "";
    if (c == 1) {
      args.sources.push_back(optarg);
      continue;
    }
    // For a missing value getopt leaves the option's return value in optopt, from which the row
    // follows.
    if (c == ':') return fail(std::string("--") + kOptions[optopt - kFirstOptionValue].name + " needs a value");
    if (c == '?') {
      if (word.compare(0, 2, "--") == 0) return fail(LongOptionRefusal(word));
      // Only the whole word "-h" asks for help. "-help" goes on to the switches below.
      if (word == "-h") {
        args.helpCommand = args.command;
        args.command = "help";
        return args;
      }
      // "-noprompt" comes back eight times, once per letter, with the same `at`. Comparing with
      // lastSwitch stores the word once.
      if (at != lastSwitch) args.sources.push_back(word);
      lastSwitch = at;
      continue;
    }
    const CliOption& o = kOptions[c - kFirstOptionValue];
    // Tested against the command found at the start, before apply runs, so a refused option
    // changes nothing in args.
    if (!(o.commands & command->bit))
      return fail(std::string("--") + o.name + " is not an option of " + command->name);
    std::string message;
    if (!o.apply(args, optarg ? optarg : "", &message)) return fail(message);
    // Returning at once skips the checks after the loop, so `recover --help` is not refused for
    // lacking --to. Words after the option are not looked at.
    if (args.command == "help" || args.command == "version") return args;
  }
  // The words after "--".
  for (int i = optind; i < count; ++i) args.sources.push_back(words[i]);

  // These two checks come after the loop because options may stand in any order: --thumbnails may
  // precede --method pictures. An empty --to value was already refused by its row, so an empty
  // field means the option is absent.
  if (args.command == "recover" && args.to.empty()) return fail("recover needs --to DIR");
  if (!args.thumbnails.empty() && args.method != CliMethod::Pictures)
    return fail("--thumbnails goes with scan --method pictures");
  return args;
}
