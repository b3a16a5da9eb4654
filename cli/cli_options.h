// The parsed command line of quorvel-cli.
//
//   quorvel-cli drives  [SOURCE...]
//   quorvel-cli info    SOURCE
//   quorvel-cli scan    [options] SOURCE
//   quorvel-cli recover [options] --to DIR [--entry N]... SOURCE
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class CliMethod { Deleted = 0, Cluster = 1, Pictures = 2 };
enum class CliFormat { List, Json };

struct CliArgs {
    std::string command;                 // "drives", "info", "scan" or "recover" ("help", "version")
    std::string source;                  // the drive argument or source path as typed
    std::string driveRoot;               // the drive argument as start-up keeps it ("D", "D:", "D:\"),
                                         // or the attached letter's root ("E:\") for a source path
    wchar_t driveLetter = 0;             // its first character, upper-cased: the drive letter; 0 if none
    std::vector<std::string> sources;    // every argument that is not one of our options, in order
                                         // (drives: the SOURCEs; others: start-up's rule picks the last)
    CliMethod method = CliMethod::Deleted;
    std::string pattern;                 // --pattern; empty means every name
    bool skipTemp = false;               // --skip-temp
    std::string previousFormat;          // --previous-format NTFS|FAT12|FAT16|FAT32; empty = not reformatted
    CliFormat format = CliFormat::List;  // --format list|json
    std::string output;                  // --output FILE; empty = stdout
    std::string thumbnails;              // scan --method pictures: --thumbnails DIR; empty = none
    std::string to;                      // recover: --to DIR
    std::vector<uint32_t> entries;       // recover: --entry N (as printed by scan); empty = default choice
    bool strict = false;                 // --strict: internal checks answer Abort
    bool allowSameVolume = false;        // --allow-same-volume: recover onto the scanned volume
};

// Parses argv (argv[0] is the program). On a usage error returns nullopt and
// sets *error to a one-line explanation. Does not touch the drive table. A word
// starting with "--" that is not one of our options is a usage error; other
// words starting with '/' or '-' are kept in `sources` and, as at start-up,
// have no effect. "--help" gives the command "help", "--version" the command "version".
std::optional<CliArgs> ParseCliArgs(int argc, char** argv, std::string* error);

// The usage text printed on a usage error.
const char* CliUsage();
