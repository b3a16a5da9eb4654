// The program's modal dialogs, each run once and answered through its return
// value (std::nullopt for Cancel). Every one centres on its parent and has a
// default button that Enter presses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/user_interface.h"
#include "volume/drive_table.h"

class wxWindow;

// Set at start-up: the image handlers (thumbnails) are available.
extern bool gdiplusAvailable;

// FileScanMode: Deleted File Scan, Cluster Scan, Picture Rescue. Only the
// methods this build can run may be chosen.
std::optional<ScanMethod> RunFileScanMode(wxWindow* parent);
// CChooseDrive: the drive (or all hard drives), the pattern and the skip
// choice among the drives of `drives` (Open Disk Image attaches to it).
// `select` (a drive letter, or 0) is the drive to preselect.
std::optional<ChooseDriveAnswer> RunChooseDrive(wxWindow* parent, DriveTable& drives, ScanMethod scanMethod,
                                               char select = 0);
// FilesystemFormat, preset by the caller.
std::optional<FilesystemFormatAnswer> RunFilesystemFormat(wxWindow* parent, FilesystemFormatAnswer preset);
// ListStyle: 0 thumbnails, 1 details; taken whatever way the dialog was closed.
int RunListStyle(wxWindow* parent);
// CSaveTo: the destination directory of a multi-file recovery.
// `nameByDate` (may be null): offers to name carved pictures by when they
// were taken and the camera, and holds the choice (shown checked when true).
// The check boxes to keep the folder tree and to write the manifest are
// shown for the flags given, preset to them and set from them on OK.
std::optional<std::string> RunSaveTo(wxWindow* parent, bool* nameByDate, bool* keepFolders = nullptr,
                                     bool* writeManifest = nullptr);
// The About box.
void RunAboutBox(wxWindow* parent);
// The file dialog of "Open Disk Image": attaches the chosen image file or
// device to the next free drive letter of `drives` and returns the letter; 0 when the
// user cancelled or the path cannot be used (said in a box naming it).
char AskDiskImage(wxWindow* parent, DriveTable& drives);

// One line of CChooseDrive's list: the drive's root path and item data (the
// letter's code, or 1 for "All hard drives"), and what the line tells about it.
struct DriveChoice {
  std::string root;
  int data = 0;
  std::string fileSystem;
  std::string size;
  std::string label;
  std::string source;
};
// The drives CChooseDrive lists and the index preselected (-1 none).
struct DriveChoices {
  std::vector<DriveChoice> items;
  int selected = -1;
};
DriveChoices ListDriveChoices(const DriveTable& drives, ScanMethod scanMethod);

// The text the choose-drive dialog shows when it has no drive to offer.
extern const char* const kNoDriveText;
