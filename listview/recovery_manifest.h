// The recovery manifest, DIR/recovery.json: what a recovery command did with
// each file chosen, to hand over with the recovered files. One JSON object:
//
//   {"program":"Quorvel Zevu 3.0","created":"2027-01-03T05:06:07Z",
//    "destination":"/home/u/Recovered","files":[
//     {"entry":3,"sourcePath":"C:\\Docs\\a.txt","drive":"C","source":"/dev/sdc1",
//      "volume":"NTFS, serial ...","condition":"Good","size":7000,"recovered":true,
//      "writtenTo":"a.txt","bytes":7000,"sha256":"...","reason":null,"detail":null},
//     ...]}
//
// `writtenTo` is relative to the manifest's directory (absolute for a file
// saved elsewhere); `size` is the entry's listed size, `bytes` what was
// written, `sha256` the hash of those bytes as they went to the file, and
// `unreadable` the stretches ({"offset":..,"length":..}, in bytes of the
// file) that could not be read from the source and hold zeros; for a
// damaged picture whose break was found, `damagedAt`: the byte where its
// data breaks. A file not
// recovered has its reason ("rated Hopeless, not tried", ...) and, when
// known, what went wrong.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/filetime.h"

class COrvaneDoc;
struct RecoveryCounts;

// Hands the manifest's text, made at UTC time `now` for a manifest in
// `directory`, to `write` piece by piece (its head, each file, its end), so
// that a manifest of many long paths is never held whole; stops with false as
// soon as `write` returns false.
using ManifestSink = std::function<bool(const std::string& piece)>;
bool WriteRecoveryManifestText(const COrvaneDoc& doc, const RecoveryCounts& counts, const std::string& directory,
                               FILETIME now, const ManifestSink& write);

// The manifest's text whole (tests).
std::string RecoveryManifestText(const COrvaneDoc& doc, const RecoveryCounts& counts, const std::string& directory,
                                 FILETIME now);

// Writes the manifest of `counts` into counts.destination as recovery.json,
// or recovery[1].json ... when that name is taken: an existing file is never
// replaced. Returns the path written; nothing (and *error says why) when it
// could not be written, or when no file went anywhere.
std::optional<std::string> WriteRecoveryManifest(const COrvaneDoc& doc, const RecoveryCounts& counts,
                                                 std::string* error);
