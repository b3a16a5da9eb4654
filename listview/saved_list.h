// The saved file list: one line per found file in entry order, six fields
// separated by TAB (name, directory, size text, date text, condition, MFT record
// number), each line ending in CR LF, no header. Names and directories are
// written as the UTF-8 the list holds them in, with their control characters
// made visible (EscapeListField): a name holding CR, LF or TAB cannot add a
// line or a field, so line N is always entry N.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

struct FoundFileList;

// The line of entry `itemNum`, with its CR LF.
std::string SavedListLine(const FoundFileList& list, size_t itemNum);

// Writes every entry's line to `out`; false when a write failed.
bool WriteSavedList(std::ostream& out, const FoundFileList& list);

// Creates (or truncates) `path` and writes the list there. On any failure shows
// string 145 "Could not open the specified file" (foreground) and returns false;
// lines already written stay in the file.
bool SaveFileList(const std::string& path, const FoundFileList& list);
