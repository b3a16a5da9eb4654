#include "cli/cli_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ParseEntryNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Splits "--name=value" into name and value; `hasValue` tells whether '=' was there.
void SplitOption(const std::string& arg, std::string* name, std::string* value, bool* hasValue) {
  size_t eq = arg.find('=');
  *hasValue = eq != std::string::npos;
  *name = *hasValue ? arg.substr(0, eq) : arg;
  *value = *hasValue ? arg.substr(eq + 1) : std::string();
}

}  // namespace

const char* CliUsage() {
  return "usage: quorvel-cli drives  [SOURCE...]\n"
         "       quorvel-cli info    SOURCE\n"
         "       quorvel-cli scan    [options] SOURCE\n"
         "       quorvel-cli recover [options] --to DIR [--entry N]... SOURCE\n"
         "\n"
         "SOURCE is a drive letter (D, D: or D:\\) from the drive table that `drives` prints,\n"
         "or the path of a disk image or block device (any argument containing '/', such as\n"
         "./card.img or /dev/sdc1), which is attached to the next free letter.\n"
         "\n"
         "options:\n"
         "  --method deleted|cluster|pictures  the scan method (default deleted)\n"
         "  --pattern PAT                      list only names matching the wildcard pattern\n"
         "  --skip-temp                        skip files in temp directories and .tmp files\n"
         "  --previous-format NTFS|FAT12|FAT16|FAT32\n"
         "                                     the file system the volume had before it was\n"
         "                                     reformatted (cluster and picture scans)\n"
         "  --format list|json                 list: the saved-list format (TAB-separated, CR LF);\n"
         "                                     json: one object per line per entry\n"
         "  --output FILE                      write the list to FILE instead of stdout\n"
         "  --thumbnails DIR                   scan --method pictures: write each picture's\n"
         "                                     thumbnail (160 x 120) as DIR/N.png, N its entry number\n"
         "  --to DIR                           recover: the destination directory\n"
         "  --entry N                          recover: the entry to recover (repeatable); N is the\n"
         "                                     0-based line index of the entry in `scan` output;\n"
         "                                     default every file not rated \"Hopeless\"\n"
         "  --allow-same-volume                recover: allow a destination on the scanned volume\n"
         "  --strict                           answer internal consistency checks with Abort\n"
         "  --help                             show this text\n"
         "  --version                          show the program's version\n"
         "\n"
         "Messages go to stderr, prefixed by their caption. Other words starting with '/' or '-'\n"
         "are ignored; of several SOURCE words the last one counts.\n"
         "exit status: 0 done, 1 the scan or recovery failed, 2 usage or drive-argument error\n";
}

std::optional<CliArgs> ParseCliArgs(int argc, char** argv, std::string* error) {
  CliArgs args;
  auto fail = [&](const std::string& text) -> std::optional<CliArgs> {
    *error = text;
    return std::nullopt;
  };
  int i = 1;
  if (i < argc && (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")) {
    args.command = "help";
    return args;
  }
  if (i < argc && std::string(argv[i]) == "--version") {
    args.command = "version";
    return args;
  }
  if (i >= argc) return fail("no command given");
  args.command = argv[i++];
  if (args.command != "drives" && args.command != "info" && args.command != "scan" && args.command != "recover")
    return fail("unknown command '" + args.command + "'");

  for (; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name, value;
    bool hasValue = false;
    SplitOption(arg, &name, &value, &hasValue);
    // Options that take a value accept "--name VALUE" and "--name=VALUE".
    auto takeValue = [&](std::string* out) -> bool {
      if (hasValue) {
        *out = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool flag = !hasValue;
    if (name == "--help" && flag) {
      args.command = "help";
      return args;
    } else if (name == "--version" && flag) {
      args.command = "version";
      return args;
    } else if (name == "--method") {
      if (!takeValue(&value)) return fail("--method needs a value");
      if (value == "deleted") args.method = CliMethod::Deleted;
      else if (value == "cluster") args.method = CliMethod::Cluster;
      else if (value == "pictures") args.method = CliMethod::Pictures;
      else return fail("--method must be deleted, cluster or pictures");
    } else if (name == "--pattern") {
      if (!takeValue(&args.pattern)) return fail("--pattern needs a value");
    } else if (name == "--skip-temp" && flag) {
      args.skipTemp = true;
    } else if (name == "--previous-format") {
      if (!takeValue(&value)) return fail("--previous-format needs a value");
      value = Upper(value);
      if (value != "NTFS" && value != "FAT12" && value != "FAT16" && value != "FAT32")
        return fail("--previous-format must be NTFS, FAT12, FAT16 or FAT32");
      args.previousFormat = value;
    } else if (name == "--format") {
      if (!takeValue(&value)) return fail("--format needs a value");
      if (value == "list") args.format = CliFormat::List;
      else if (value == "json") args.format = CliFormat::Json;
      else return fail("--format must be list or json");
    } else if (name == "--output") {
      if (!takeValue(&args.output) || args.output.empty()) return fail("--output needs a file name");
    } else if (name == "--thumbnails") {
      if (!takeValue(&args.thumbnails) || args.thumbnails.empty()) return fail("--thumbnails needs a directory");
    } else if (name == "--to") {
      if (!takeValue(&args.to) || args.to.empty()) return fail("--to needs a directory");
    } else if (name == "--entry") {
      uint32_t n = 0;
      if (!takeValue(&value) || !ParseEntryNumber(value, &n)) return fail("--entry needs an entry number");
      args.entries.push_back(n);
    } else if (name == "--strict" && flag) {
      args.strict = true;
    } else if (name == "--allow-same-volume" && flag) {
      args.allowSameVolume = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      // A word of our options' form that is none of them is a mistake: a
      // misspelt --method would otherwise run the default scan.
      if (hasValue && (name == "--help" || name == "--version" || name == "--skip-temp" || name == "--strict" ||
                       name == "--allow-same-volume"))
        return fail(name + " takes no value");
      return fail("unknown option '" + name + "'");
    } else {
      // A drive argument, a source path, or a start-up switch of no effect
      // ("/ALL", "-x"): start-up's rule sorts them.
      args.sources.push_back(arg);
    }
  }
  if (args.command == "recover" && args.to.empty()) return fail("recover needs --to DIR");
  if (!args.thumbnails.empty() && (args.command != "scan" || args.method != CliMethod::Pictures))
    return fail("--thumbnails goes with scan --method pictures");
  return args;
}
