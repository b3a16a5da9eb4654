// The parsed command line of quorvel-cli.
//
//   quorvel-cli drives  [SOURCE...]
//   quorvel-cli info    [options] SOURCE
//   quorvel-cli scan    [options] SOURCE
//   quorvel-cli recover [options] --to DIR [--entry N]... SOURCE
//   quorvel-cli recover --from LIST [--entry N]... --to DIR SOURCE
//
// Every option is one row of the option table (cli_options.cpp): its name, the
// word its value is shown as, the commands it belongs to, its help and what it
// does to CliArgs. The parser (getopt_long), the help texts and the refusals
// all come from that table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class CliMethod { Deleted = 0, Cluster = 1, Pictures = 2 };
enum class CliFormat { List, Json, BodyFile };

struct CliArgs {
    std::string command;                 // "drives", "info", "scan" or "recover" ("help", "version")
    std::string helpCommand;             // command "help": the command whose help is asked; empty = all
    std::string source;                  // the drive argument or source path as typed
    bool sourceIsPath = false;           // `source` is an image file or device, not a drive letter
    std::string driveRoot;               // the drive argument as start-up keeps it ("D", "D:", "D:\"),
                                         // or the attached letter's root ("E:\") for a source path
    wchar_t driveLetter = 0;             // its first character, upper-cased: the drive letter; 0 if none
    std::vector<std::string> sources;    // every argument that is not one of our options, in order
                                         // (drives: the SOURCEs; others: start-up's rule picks the last)
    CliMethod method = CliMethod::Deleted;
    std::string pattern;                 // --pattern; empty means every name
    bool skipTemp = false;               // --skip-temp
    std::string previousFormat;          // --previous-format NTFS|FAT12|FAT16|FAT32; empty = not reformatted
    CliFormat format = CliFormat::List;  // --format list|json|bodyfile
    std::string output;                  // --output FILE; empty = stdout
    std::string thumbnails;              // scan --method pictures: --thumbnails DIR; empty = none
    std::string to;                      // recover: --to DIR
    std::vector<uint32_t> entries;       // recover: --entry N (as printed by scan); empty = default choice
    bool keepFolders = false;            // recover: --keep-folders
    std::string from;                    // recover: --from LIST, a saved JSON list used instead of a scan
    bool strict = false;                 // --strict: internal checks answer Abort
    bool allowSameVolume = false;        // --allow-same-volume: recover onto the scanned volume
    int partition = 0;                   // --partition N: scan or recover only partition N of a
                                         // partitioned SOURCE; 0 = every partition
    bool nameByDate = false;             // recover: --name-by-date, carved pictures named by when taken
};

// The commands an option belongs to (a bit set).
enum CliCommandBit : unsigned {
    kCliDrives = 1u << 0,
    kCliInfo = 1u << 1,
    kCliScan = 1u << 2,
    kCliRecover = 1u << 3,
    kCliEveryCommand = kCliDrives | kCliInfo | kCliScan | kCliRecover,
};

// One row of the option table.
struct CliOption {
    const char* name;      // the long name, without "--"
    const char* value;     // how its value is shown in the help ("DIR"); nullptr: a switch, it takes none
    unsigned commands;     // the CliCommandBit of every command it belongs to
    const char* help;      // its help; '\n' starts a further line
    // Stores `value` (empty for a switch) into `args`; false with *error set
    // when the value is not one the option takes.
    bool (*apply)(CliArgs& args, const std::string& value, std::string* error);
};

// The option table, in the order the help lists it.
std::span<const CliOption> CliOptions();

// Parses argv (argv[0] is the program) with getopt_long. On a usage error
// returns nullopt and sets *error to a one-line explanation naming the word at
// fault (an unknown option, an option of another command, a missing or wrong
// value). Long options may be abbreviated to a prefix that names one option;
// "--" ends the options. Words that are not options are kept in `sources`; of
// those, words starting with '/' or a single '-' ("/ALL", "-noprompt") are
// start-up's switches and have no effect. "--help" or "-h" gives the command
// "help" (for the command named before it), "--version" the command "version".
// Uses getopt's global state: not for two threads at once.
std::optional<CliArgs> ParseCliArgs(int argc, char** argv, std::string* error);

// The help of every command (`command` empty) or of one command: its synopsis,
// what it does and its options.
std::string CliHelp(const std::string& command);

// The lines after a usage error: the command's synopsis (every synopsis when
// `command` is not one) and where its help is.
std::string CliUsageHint(const std::string& command);
