// The program's modal dialogs, each run once and answered through its return
// value (std::nullopt for Cancel).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/user_interface.h"

class wxWindow;

// Set at start-up: the image handlers (thumbnails) are available.
extern bool gdiplusAvailable;

// FileScanMode: 0 Deleted File Scan, 1 Cluster Scan, 2 Picture Rescue.
std::optional<int> RunFileScanMode(wxWindow* parent);
// CChooseDrive: the drive (or all hard drives), the pattern and the skip choice.
std::optional<ChooseDriveAnswer> RunChooseDrive(wxWindow* parent, ScanMethod scanMethod);
// FilesystemFormat, preset by the caller.
std::optional<FilesystemFormatAnswer> RunFilesystemFormat(wxWindow* parent, FilesystemFormatAnswer preset);
// ListStyle: 0 thumbnails, 1 details; taken whatever way the dialog was closed.
int RunListStyle(wxWindow* parent);
// CSaveTo: the destination directory of a multi-file recovery.
std::optional<std::string> RunSaveTo(wxWindow* parent);
// The About box.
void RunAboutBox(wxWindow* parent);

// The drives CChooseDrive lists: root path and item data (the letter's code, or
// 1 for "All hard drives"), and the index preselected (-1 none).
struct DriveChoices {
  std::vector<std::pair<std::string, int>> items;
  int selected = -1;
};
DriveChoices ListDriveChoices(ScanMethod scanMethod);
