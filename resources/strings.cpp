/*
 * Looks up fixed English texts by numeric id and builds texts from printf-style formats. Lookups
 * go through one read-only table that is built on the first call and shared by all later ones, so
 * no setup call is needed. An id without an entry is not an error: the caller gets a fallback,
 * which is the empty string unless it names another. Formatting is separate and knows nothing of
 * ids: a text with placeholders comes out of the lookup unexpanded, and the caller has to pass it
 * on as the format together with its arguments.
 */
#include "resources/strings.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

// Keeps the map inside a function so that it exists by the time anyone asks for a text, even code
// that runs during the static initialization of another source file. The map is const, so after
// construction concurrent lookups need no lock.
const std::map<unsigned, const char*>& Table() {
  // The values are pointers to string literals, which live as long as the program, so nothing here
  // is freed. Ids must be unique: a map built from a list keeps one entry per key and drops a
  // repeated one without a warning. Gaps in the numbering are fine. The placeholders in a text fix
  // the type and order of the arguments: 137 takes an int and then a C string, 141 an int and then
  // a character. Changing them means changing every call that formats that text.
  static const std::map<unsigned, const char*> table = {
      {102, "Time"},
      {103, "Wait"},
      {128, "Orvane\n\nOrvane\n\n\norvane.Document\norvane.Document"},
      {129, "Varnholt\u00ae Quorvel Zevu"},
      {130, "will scan your drives to find deleted files, and then can attempt to recover those files."},
      {131, "Please select which drive you want to scan:"},
      {132, "All hard drives"},
      {133, "File search pattern is invalid.  Re-enter, or select 'all files'"},
      {134, "Error"},
      {135, "GdiPlus not available.  You cannot display thumbnails"},
      {136, "You didn't select any file to recover"},
      {137, "The program has recovered %d files to directory %s.\n\nIt is possible some or all of the data in the files was overwritten, so you should verify that each file is correct."},
      {138, "Access denied when trying to open the volume.\r\nYou either lack needed Administrator rights,\r\nor this disk cannot be opened for direct access\r\n (for example, virtual drives created by SUSBT)"},
      {139, "You are not an Administrator!  Administrator rights are needed to run this program."},
      {140, "Scanning NTFS drive %c, Please wait..."},
      {141, "Scanning FAT%d drive %c, Please wait..."},
      {144, "Command line argument must be a drive letter"},
      {145, "Could not open the specified file"},
      {146, "Could not open drive, so could not recover files"},
      {147, "Wrong OS"},
      {148, "This program is for Windows NT 4.0 and later only."},
      {152, "This file cannot be recovered.  The information needed to locate its data on disk has been lost."},
      {153, "Recovering this file back to the same partition may overwrite\nother deleted files on the partition, preventing their recovery.\n\nAre you sure you want to recover to this partition?  If not, click on 'No', and re-enter the file path."},
      {154, "File could not be recovered"},
      {155, "The file has been recovered as \"%s\".\n\nIt is possible some or all of the files data was overwritten,so you should verify that the file is correct."},
      {156, "Can't recover that file, because a newer file by the same name exists"},
      {157, "Could not open drive, so could not recover files"},
      {158, "For some of the selected files, the information needed to locate the data is lost. \nThe program will not try to recover these files."},
      {159, "Cluster and ZovovivIvuziz scans sometimes can't recover all or part of the names of the files.\nThe program will use the '~' character to replace the missing filename or missing letter.\nYou probably will want to rename these files after they are recovered."},
      {160, "For some of the selected files, the first letter of the filename was lost.\nThe program will use the '~' character to replace the missing letter.\nYou probably will want to rename these files after they are recovered."},
      {161, "For all of the selected files, the first letter of the filename was lost.\nThe program will use the '~' character to replace the missing letter.\nYou probably will want to rename these files after they are recovered."},
      {162, "Do you want to recover the file"},
      {163, "\n\nNote: Cluster and ZovovivIvuziz scans often can't recover all or part of the file names.\nThe program has replaced the lost name or characters with '~'.\nYou should rename the file when you save it"},
      {164, "\n\nNote: The first letter of the file name was lost.\nThe program has replaced the lost letter with '~'.\nYou probably want to rename the file when you save it"},
      {165, "\n\nNote: The program could not determine the old path to the file,\nso you must specify where you want to save it"},
      {166, "\n\nNote: If you plan to try recovering more files from this partition, it is recommended\nyou recover this file to a different partition."},
      {167, "Do you want to recover this file?"},
      {168, "The device is not ready.  Make sure there is a disk in the drive and then click on OK"},
      {169, "You didn't select any file to recover"},
      {170, "Hit an exception scanning that drive.. Scan stopped"},
      {171, "Hit a CException scanning that drive.. Scan stopped"},
      {172, "Hit a problem scanning that drive.. Scan stopped"},
      {173, "Ran out of memory scanning that drive.. Scan stopped"},
      {174, "The operating system or anti-virus software refused our request to read the volume bitmap"},
      {175, "Unknown System Error"},
      {177, "Internal Application Error during Free routine"},
      {178, "Damaged"},
      {179, "Hopeless"},
      {180, "Poor"},
      {181, "Good"},
      {182, "Excellent"},
      {183, "Directory"},
      {184, "The Free Clusters from GetDiskFreeSpace does not match the NTFS Volumne info...\r\n (probably due to ongoing activity... no problem)"},
      {185, "Unable to get the Volume freespace information from Windows.  Make sure you are an administrator, and that and anti-virus software is shut down."},
      {186, "ReadLogicalSectors failed\r\nfatal error"},
      {187, "Could not read cluster %d, error_invalid_parameter/r/nPossible bad cluster"},
      {188, "Failure when trying to open the volume."},
      {189, "This is an unknown or raw file system, trying to interpret it as NTFS"},
      {190, "This is an unknown or raw file system!"},
      {191, "BytesPerSector > 2048. The boot sector is invalid or corrupt, or this is not the root of the volume set"},
      {192, "Number of Fats > 2.  The boot sector is invalid or corrupt, or this is not the root of the volume set"},
      {193, "Jump block bad.  The boot sector may be invalid or corrupt,\n or this is not the root of the volume set, or this is a non-bootable device"},
      {194, "I don't understand the BytesPerSector in the boot sector on this partition"},
      {195, "I don't understand the SectorsPerCluster in the boot sector on this partition"},
      {196, "The Volume Serial Number in the boot sector does not match what NT says."},
      {197, "The number of sectors in the boot sector does not match what NT says"},
      {198, "The total clusters in the boot sector does not match what NT says."},
      {199, "The bytes per sector in the boot sector does not match what NT says."},
      {200, "The bytes per cluster in the boot sector does not match what NT says."},
      {201, "The bytes per file record segment doesn't match what we expected."},
      {202, "The clusters per file record segment doesn't match what we expected."},
      {203, "The clusters per file record segment doesn't match the value in the boot sector."},
      {204, "The MFT Start LCN doesn't match what we found the in boot sector."},
      {205, "The MFT2 Start LCN doesn't match what we found in the boot sector."},
      {206, "Internal Program consistency check failed.\n"},
      {207, "Abort the program, or Ignore and continue?"},
      {209, "Decompress of file didn't work.  File probably damaged"},
      {213, "Scanning all clusters of NTFS drive %c, Please wait..."},
      {214, "Scanning FAT%d drive %c, Please wait..."},
      {215, "File name"},
      {216, "Directory"},
      {217, "Size"},
      {218, "Last Modified"},
      {219, "Condition (odds)"},
      {220, "MFT"},
      {221, "FirstCluster"},
      {32771, "Recovers the selected file(s)\nRecovers the selected file(s)"},
      {32774, "Contents"},
      {32775, "Scans disks again to locate deleted files\nScan again"},
      {57344, "Quorvel Zevu"},
      {57604, "Saves the list of deleted files\nSave list"},
      {57634, "Copy the file list and put it on the Clipboard\nCopy the file list"},
      {59137, "CAP"},
      {59138, "NUM"},
      {59139, "SCRL"},
  };
  return table;
}

}  // namespace

// An unknown id yields an empty string here, with no error set; HasString tells whether an entry
// exists.
std::string LoadString(unsigned id) { return LoadStringOr(id, std::string()); }

// Returns a copy in both cases, so the result stays valid after `fallback` is gone. The fallback
// is used only when the id has no entry.
std::string LoadStringOr(unsigned id, const std::string& fallback) {
  auto it = Table().find(id);
  return it == Table().end() ? fallback : std::string(it->second);
}

// Tests for the entry itself, not its text, so an entry with an empty text would still count as
// present.
bool HasString(unsigned id) { return Table().count(id) != 0; }

// The arguments are not type-checked here: they must match the placeholders, and a std::string has
// to be passed as c_str(). Pointers among them must stay valid for the whole call, since a long
// text reads them twice.
std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so the copy for a possible second pass has to be taken
  // before it.
  va_copy(again, args);
  // Most texts fit a small buffer: formatted once; longer ones a second time.
  char small[256];
  // `n` is the length of the full text without its terminator, even when the buffer was too small;
  // a negative value means the formatting failed.
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  // Strictly less, because the terminator needs a byte too: 255 characters fit the 256-byte
  // buffer, while 256 would lose the last one and so take the second pass.
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<size_t>(n));
    // The size passed includes the terminator, which lands on the string's own closing NUL.
    // Passing only size() would cut off the last character.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  // Reached on every path, as va_copy requires a matching va_end even when the second pass was not
  // needed. With `n` zero or negative the text is still empty here, so a failed format returns an
  // empty string.
  va_end(again);
  return text;
}
