// Which message a box shows, so that a front end or a test can tell boxes
// apart without comparing their texts.
//
// A box whose text comes from the string table carries the string's number
// (a StringId, resources/strings.h), also when the text is completed with
// more (a name, an exception's text). The texts the program puts together
// itself carry a number of their own from the list below, above every
// number of the string table.
#pragma once

#include "resources/strings.h"

using MessageId = unsigned;

enum BuiltMessageId : MessageId {
  // Volume layer.
  MSG_LAST_ERROR = 0x10000,   // ShowLastError: the system's text of the last error
  MSG_INTERNAL_ERROR,         // the internal consistency check (Abort / Retry / Ignore)
  MSG_FATAL_VOLUME,           // a fatal volume error, before the program ends
  MSG_NOT_NTFS_OR_FAT,        // "Not an NTFS or FAT file system!"
  MSG_SECOND_OPERATION,       // a second volume load while one is loaded
  MSG_BITMAP_SIZE_WRONG,      // the volume bitmap's size disagrees with the volume
  MSG_BITMAP_RUN_SHORT,       // a run of the volume bitmap read short
  MSG_BADCLUS_FORM_CODE,      // $BadClus: its unnamed data attribute is non-resident
  MSG_BADCLUS_LENGTH,         // $BadClus: its unnamed data attribute is not empty
  MSG_BADCLUS_RESIDENT,       // $BadClus: its named data attribute is resident or missing
  MSG_BACKUP_BOOT_SECTOR,     // sector 0 is damaged: the volume is read with its backup boot sector
  MSG_UNREADABLE_SECTORS,     // the device has unreadable sectors: stop using it, image it, scan the image
  MSG_SOURCE_SHRANK,          // the source became shorter while it was read
  // MFT record reader.
  MSG_RECORD_FIXUP_OFFSET,    // a record's fixup offset differs from the expected one
  MSG_RECORD_FIXUP_LENGTH,    // a record's fixup length is wrong
  MSG_RECORD_NOT_MFT,         // a record in use that does not start with "FILE"
  MSG_RECORD_BAD_FIXUPS,      // a record in use whose fixups do not match
  // Scans.
  MSG_IDLE_LOOP_EXCEPTION,    // an exception out of the message pump
  MSG_FILE_WITHOUT_NAME,      // NTFS: a file record with no name
  MSG_DIRECTORY_WITHOUT_NAME, // NTFS: a directory record with no name
  MSG_FILENAME_INACCESSIBLE,  // NTFS: "Filename can't be accessed?"
  MSG_RECORD_NOT_YET_UNUSED,  // NTFS: the bitmap says deleted, the record says in use
  MSG_DATA_AREA_FAILED,       // NTFS: "Find_Attr_DataArea failed?"
  MSG_PICTURE_OUT_OF_MEMORY,  // picture rescue: no memory to analyse a picture
  MSG_THUMBNAIL_OUT_OF_MEMORY,// picture rescue: no memory for a thumbnail
  MSG_CRASH_REPORT_QUESTION,  // whether to save a report of a fault
  MSG_CRASH_REPORT_RESULT,    // where the report was saved, or why it was not
  MSG_REGCOMP_FAILED,         // the name pattern could not be compiled
  MSG_NO_VOLUME_FOUND,        // no volume of ours on the source: what it holds instead
  MSG_WHOLE_SOURCE_CARVED,    // picture rescue: no volume of ours, the whole source read in sectors
  // Recovery.
  MSG_FILE_SAVE_PROBLEM,      // the file-save dialog failed
  MSG_DESTINATION_PROBLEM,    // the destination folder cannot take files
  MSG_RECOVERY_FAILURES,      // how many of the selected files were not recovered, and why the first
  MSG_RECOVERY_STOPPED,       // a recovery stopped while a file was written
  MSG_RECOVERED_DAMAGED,      // files recovered with stretches that could not be read
  MSG_VOLUME_MISMATCH,        // the drive holds another volume than the one its entries were found on
  MSG_SAVED_SCAN_PROBLEM,     // a saved scan cannot be read, or not used
  MSG_MANIFEST_PROBLEM,       // the recovery manifest could not be written
  // Desktop program.
  MSG_CHOOSE_DRIVE_ERROR,     // the choose-drive dialog failed
  MSG_IMAGE_CANNOT_OPEN,      // a disk image picked in the dialog cannot be opened
  MSG_CLIPBOARD_OPEN_FAILED,  // "Cannot open the Clipboard"
  MSG_CLIPBOARD_SET_FAILED,   // "Unable to set Clipboard data"
  MSG_PRINT_FAILED,           // the list could not be printed
  MSG_PREVIEW_FAILED,         // the print preview could not be made
  MSG_HELP_MISSING,           // the help pages could not be found
  MSG_FOLDER_OPEN_FAILED,     // the folder of a recovered file could not be opened
  // Volume layer, added later.
  MSG_EXFAT_BOOT_REGION,      // exFAT: the main boot region is damaged, or no boot checksum matches
};
