// The Sleuth Kit's body format, one line per entry of the found-file list,
// from which `mactime -b` builds a timeline:
//
//   MD5|name|inode|mode_as_string|UID|GID|size|atime|mtime|ctime|crtime
//
// The name is the entry's full path on the scanned volume ("C:\Docs\a.txt")
// with its control characters and any '|' made visible as \xHH, so that a
// line keeps its eleven fields; the inode is the MFT record number (0 where
// there is none); the times are seconds since 1970 (UTC), 0 when not known:
// access, modification, the record's change and creation. No hash is
// computed (MD5 0), and no owner is known (UID and GID 0).
#pragma once

#include <cstddef>
#include <string>

struct FoundFileList;

// The line of entry `itemNum`, with its LF.
std::string BodyFileLine(const FoundFileList& list, size_t itemNum);
