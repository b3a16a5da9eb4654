/*
 * Shows the program's modal dialogs and turns what the user chose into plain return values. A Run
 * function builds a wxDialog on the stack, adds its controls to a vertical sizer, hands both to
 * Finish for buttons, size and position, and reads the result once ShowModal has returned. The
 * drive chooser lists what ListDriveChoices finds in the drive table, and lists again after
 * AskDiskImage has attached an image to that same table. Handlers bound to OK run before the
 * framework's own and let the dialog close by calling Skip.
 */
#include "app/dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>

#include "app/program_icon.h"
#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/name_filter.h"
#include "scan/scan_methods.h"
#include "ui/human_size.h"
#include "volume/checks.h"
#include "volume/drive_details.h"
#include "volume/system_services.h"

bool gdiplusAvailable = false;
const char* const kNoDriveText =
    "No disk or partition could be read; open a disk image, or run with rights to read block devices";

namespace {

// FromUTF8 returns an empty string for bytes that are not valid UTF-8, so such a text shows as
// blank.
wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
wxString Str(unsigned id, const char* fallback) { return Wx(LoadStringOr(id, fallback)); }

// Wrap breaks the label at about `width` pixels; without it a long text would stretch the dialog
// when Finish fits it.
wxStaticText* Text(wxWindow* parent, int id, const wxString& text, int width = 460) {
  auto* t = new wxStaticText(parent, id, text);
  t->Wrap(width);
  return t;
}

// A multi-line control's text broken into lines of about `width` characters.
wxString Wrapped(const wxString& text, size_t width = 70) {
  wxString out, line;
  // The 0 turns off wxSplit's escape character, so a backslash is kept. Two spaces in a row give
  // an empty word.
  for (const wxString& word : wxSplit(text, ' ', 0)) {
    // The 1 is the space that would join the word to the line. With a width of 70, a line of 66
    // characters still takes a 3-letter word (66 + 1 + 3 = 70), while a 4-letter one starts a new
    // line. A word longer than the width gets a line to itself and is not cut.
    if (!line.empty() && line.length() + 1 + word.length() > width) {
      out += line + "\n";
      line.clear();
    }
    // An empty word adds its space too, which keeps the double space after a sentence: "files.",
    // "" and "If" become "files.  If".
    if (!line.empty() || word.empty()) line += " ";
    line += word;
  }
  return out + line;
}

// OK (and Cancel) in a row at the bottom; OK is the default button.
wxSizer* Buttons(wxDialog* dialog, bool withCancel) {
  auto* row = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(dialog, wxID_OK, "OK");
  ok->SetDefault();
  row->AddButton(ok);
  if (withCancel) row->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  // Realize lays out the buttons added so far, so it has to come after the last AddButton.
  row->Realize();
  return row;
}

// Call this after the controls are in the sizer, because the dialog is fitted to what the sizer
// holds at that moment. Centring comes last since it needs the final size. The dialog takes
// ownership of the sizer.
void Finish(wxDialog& dialog, wxBoxSizer* sizer, bool withCancel) {
  sizer->Add(Buttons(&dialog, withCancel), 0, wxALL | wxALIGN_RIGHT, 10);
  dialog.SetSizerAndFit(sizer);
  dialog.SetAffirmativeId(wxID_OK);
  dialog.CentreOnParent();
}

}  // namespace

std::optional<ScanMethod> RunFileScanMode(wxWindow* parent) {
  wxDialog dialog(parent, 150, "File Scan Mode");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(Text(&dialog, 1020,
                  "Quorvel has several methods of recovering lost files.  If you don't know which is right, select "
                  "the \"normal undelete\" mode, as that is best for the majority of situations."),
             0, wxALL, 10);
  // Index i ties together a label here, a method in `methods` and a button in `radios`, so a new
  // method needs its place in the three arrays and in the loop bounds of 3.
  const char* labels[] = {
      "&Deleted File Scan: This option will scan for deleted files on a drive and give you the option to undelete "
      "the file(s).  Recommended for most situations.",
      "C&luster Scan:  Recover files from a quick formatted drive, or from a virus damaged drive.",
      "&Picture Rescue:  Recover JPEG, PNG, GIF, BMP, PSD, and/or TIFF files from a flash card, removable drive, or "
      "other location when normal undelete cannot recover the files.",
  };
  // The choices in the order of the methods' numbers.
  const ScanMethod methods[] = {ScanMethod::DeletedFiles, ScanMethod::ClusterScan, ScanMethod::PictureRescue};
  wxRadioButton* radios[3];
  for (int i = 0; i < 3; ++i) {
    radios[i] = new wxRadioButton(&dialog, 1023 + i, Wrapped(labels[i]), wxDefaultPosition, wxDefaultSize,
                                  i == 0 ? wxRB_GROUP : 0);
    sizer->Add(radios[i], 0, wxLEFT | wxRIGHT | wxTOP, 10);
    // A method this build cannot run is shown but cannot be chosen.
    radios[i]->Enable(ScanMethodAvailable(methods[i]));
  }
  radios[0]->SetValue(true);
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (radios[i]->GetValue() && ScanMethodAvailable(methods[i])) return methods[i];
  return ScanMethod::DeletedFiles;
}

namespace {

// Builds one row of the drive list. `data` holds the letter's character code ('C' is 67), which
// RunChooseDrive turns back into a root path. For a letter without an entry in the table, size,
// label and source stay empty.
DriveChoice Describe(const DriveTable& drives, char letter, const std::string& root, const std::string& fileSystem) {
  DriveChoice choice;
  choice.root = root;
  choice.data = letter;
  choice.fileSystem = fileSystem;
  if (const DriveEntry* drive = drives.Find(letter)) {
    const DriveDetails details = DescribeDrive(*drive);
    choice.size = details.sizeBytes > 0 ? HumanSizeText(details.sizeBytes) : std::string();
    choice.label = details.label;
    choice.source = DriveSourceText(*drive) + (drive->readable ? "" : " (no access yet)");
  }
  return choice;
}

}  // namespace

// Walks the letters A to Z. Removable drives are listed whatever their file system, fixed ones
// need one of the four named below, and other drive types are left out. The "All hard drives" row
// is added only for the deleted-file scan with at least two fixed drives listed.
DriveChoices ListDriveChoices(const DriveTable& drives, ScanMethod scanMethod) {
  DriveChoices choices;
  int fixedCount = 0;
  std::string letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    unsigned type = drives.GetDriveTypeW(root);
    std::string name;
    // RAW stands in for a volume whose information cannot be read. It fails the test for fixed
    // drives below, so such a drive is dropped, while a removable one is still listed as RAW.
    if (!drives.GetVolumeInformationW(root, name)) name = "RAW";
    if (type == DRIVE_REMOVABLE) {
      choices.items.push_back(Describe(drives, letter, root, name));
    } else if (type == DRIVE_FIXED) {
      if (name != "NTFS" && name != "FAT32" && name != "FAT" && name != "exFAT") continue;
      choices.items.push_back(Describe(drives, letter, root, name));
      ++fixedCount;
      if (letter >= 'C') letters += (letters.empty() ? "" : ",") + std::string(1, letter) + ":";
    }
  }
  // With C and D fixed and E removable, the deleted-file scan gets the rows All, C, D, E with All
  // preselected. The other methods get C, D, E with index 1, D, preselected.
  if (fixedCount > 1 && scanMethod == ScanMethod::DeletedFiles) {
    DriveChoice all;
    all.root = LoadStringOr(IDS_ALL_HARD_DRIVES, "All hard drives") + " (" + letters + ")";
    // 1 cannot be mistaken for a letter code, which starts at 65; RunChooseDrive takes values up
    // to 10 as no single drive.
    all.data = 1;
    choices.items.insert(choices.items.begin(), all);
    choices.selected = 0;
  } else if (choices.items.size() >= 2) {
    choices.selected = 1;
  } else if (choices.items.size() == 1) {
    // With a single drive there is nothing to choose between.
    choices.selected = 0;
  }
  return choices;
}

char AskDiskImage(wxWindow* parent, DriveTable& drives) {
  wxFileDialog dialog(parent, "Open Disk Image", "", "",
                      "Disk images (*.img;*.dd;*.raw;*.bin;*.iso;*.vhd;*.E01)|*.img;*.IMG;*.dd;*.DD;*.raw;*.RAW;*.bin;"
                      "*.BIN;*.iso;*.ISO;*.vhd;*.VHD;*.E01;*.e01|All files and devices|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return 0;
  const std::string path(dialog.GetPath().utf8_str());
  int error = 0;
  std::string detail;
  const char letter = drives.Attach(path, &error, &detail);
  if (letter == 0) {
    // A lack of free letters is named first, then the detail Attach gave, and the system's text
    // for the error code only when there is no detail.
    const std::string reason = error == EMFILE    ? "Every drive letter is taken."
                               : !detail.empty() ? detail
                                                 : LastErrorText(error);
    AppMessageBox(MSG_IMAGE_CANNOT_OPEN, "The disk image \"" + path + "\" cannot be opened:\n" + reason,
                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
  return letter;
}

// Rows come from the `fill` lambda and are not built once, because Open Disk Image can add to
// `driveTable` while the dialog is open. The lambdas capture locals by reference, which works
// because ShowModal returns before those locals go away.
std::optional<ChooseDriveAnswer> RunChooseDrive(wxWindow* parent, DriveTable& driveTable, ScanMethod scanMethod,
                                               char select) {
  wxDialog dialog(parent, 104, "Choose Drive(s) to scan for deleted files");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxString intro = Str(IDS_PRODUCT_NAME, "Varnholt\u00ae Quorvel Zevu") + " " +
                   Str(IDS_CHOOSE_DRIVE_INTRO,
                       "will scan your drives to find deleted files, and then can attempt to recover those files.") +
                   " " + Str(IDS_CHOOSE_DRIVE_SELECT, "Please select which drive you want to scan:");
  sizer->Add(Text(&dialog, 1008, intro, 560), 0, wxALL, 10);

  // The drives, one line each: letter, file system, size, label, and the
  // disk, partition or image behind the letter.
  auto* drives = new wxListCtrl(&dialog, 1005, wxDefaultPosition, wxSize(600, 150),
                                wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
  drives->InsertColumn(0, "Drive", wxLIST_FORMAT_LEFT, 150);
  drives->InsertColumn(1, "File system", wxLIST_FORMAT_LEFT, 95);
  drives->InsertColumn(2, "Size", wxLIST_FORMAT_LEFT, 70);
  drives->InsertColumn(3, "Label", wxLIST_FORMAT_LEFT, 90);
  drives->InsertColumn(4, "Disk, partition or image", wxLIST_FORMAT_LEFT, 300);
  auto* noDrive = new wxStaticText(&dialog, wxID_ANY, kNoDriveText);
  noDrive->Wrap(560);
  noDrive->SetForegroundColour(wxColour(160, 0, 0));
  auto* open = new wxButton(&dialog, wxID_OPEN, "Open &Disk Image...");
  // itemData[i] belongs to row i of the list. Both are cleared and refilled together in `fill`,
  // and the list is not sorted, so the selected row can index this vector directly.
  std::vector<int> itemData;
  // Rebuilds the list from the drive table. `wanted` is a drive letter to select, as after opening
  // an image; 0, or a letter that is not listed, keeps the choice made by ListDriveChoices.
  auto fill = [&](char wanted) {
    const DriveChoices choices = ListDriveChoices(driveTable, scanMethod);
    drives->DeleteAllItems();
    itemData.clear();
    int selected = choices.selected;
    for (size_t i = 0; i < choices.items.size(); ++i) {
      const DriveChoice& c = choices.items[i];
      const long row = drives->InsertItem(static_cast<long>(i), Wx(c.root));
      drives->SetItem(row, 1, Wx(c.fileSystem));
      drives->SetItem(row, 2, Wx(c.size));
      drives->SetItem(row, 3, Wx(c.label));
      drives->SetItem(row, 4, Wx(c.source));
      itemData.push_back(c.data);
      if (wanted != 0 && c.data == wanted) selected = static_cast<int>(i);
    }
    if (selected >= 0) {
      drives->SetItemState(selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      drives->EnsureVisible(selected);
    }
    for (int column : {0, 4}) drives->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    noDrive->Show(choices.items.empty());
    dialog.Layout();
  };
  sizer->Add(drives, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
  sizer->Add(noDrive, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(open, 0, wxLEFT | wxTOP, 10);

  auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, "Select file(s) to scan for");
  auto* all = new wxRadioButton(group->GetStaticBox(), 1010, "&All deleted files", wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
  auto* matching = new wxRadioButton(group->GetStaticBox(), 1011, "Deleted files &matching this pattern:");
  auto* pattern = new wxTextCtrl(group->GetStaticBox(), 1012, "*");
  pattern->SetToolTip("* stands for any run of characters, ? for one character: IMG_????.JPG, *.doc, report*");
  pattern->Disable();
  all->SetValue(true);
  group->Add(all, 0, wxALL, 4);
  group->Add(matching, 0, wxALL, 4);
  group->Add(pattern, 0, wxALL | wxEXPAND, 4);
  sizer->Add(group, 0, wxALL | wxEXPAND, 10);
  auto* skip = new wxCheckBox(&dialog, 1013, "Skip files in temp directories and .tmp files");
  skip->SetValue(true);
  sizer->Add(skip, 0, wxLEFT | wxRIGHT, 10);
  auto* about = new wxButton(&dialog, 1016, "About");
  sizer->Add(about, 0, wxLEFT | wxTOP, 10);

  // The answer reads the pattern box whichever button is checked, so going back to All has to put
  // "*" there; a leftover "*.doc" would still be returned as the pattern.
  all->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) {
    pattern->SetValue("*");
    pattern->Disable();
  });
  matching->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) {
    pattern->Enable();
    pattern->SetFocus();
    pattern->SelectAll();
  });
  about->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { RunAboutBox(&dialog); });
  open->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    const char letter = AskDiskImage(&dialog, driveTable);
    if (letter != 0) fill(letter);
    drives->SetFocus();  // Enter now scans what was opened
  });
  // Enter or a double click on a drive is OK.
  drives->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent&) {
    // Sends the same event the OK button would, so an activated row passes the pattern check below
    // before the dialog closes.
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(&dialog);
    dialog.ProcessWindowEvent(ok);
  });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    // An invalid pattern keeps the dialog open (strings 133 and 134 are shown).
    if (ValidateFilePattern(std::string(pattern->GetValue().utf8_str()))) event.Skip();
  }, wxID_OK);
  // OK is greyed while no row is selected. With an empty list that leaves opening an image or
  // cancelling.
  dialog.Bind(wxEVT_UPDATE_UI, [&](wxUpdateUIEvent& e) { e.Enable(drives->GetSelectedItemCount() > 0); }, wxID_OK);
  Finish(dialog, sizer, true);
  // Filling waits until Finish has installed the sizer, since `fill` calls Layout. It may have
  // shown or hidden the no-drive text, so the dialog is fitted and centred once more.
  fill(select);
  dialog.Fit();
  dialog.CentreOnParent();
  drives->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;

  ChooseDriveAnswer answer;
  answer.pattern = std::string(pattern->GetValue().utf8_str());
  answer.skipTemp = skip->GetValue();
  // GetNextItem returns -1 when no row is selected; the bounds check keeps that from indexing the
  // vector.
  const long index = drives->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  const int data = index < 0 || static_cast<size_t>(index) >= itemData.size() ? -1 : itemData[index];
  // Letter codes run from 65 to 90: 68 gives the root of drive D. For All (1) and no row (-1),
  // driveRoot keeps its initial value.
  if (data > 10) answer.driveRoot = std::string(1, static_cast<char>(data)) + ":\\";
  return answer;
}

std::optional<FilesystemFormatAnswer> RunFilesystemFormat(wxWindow* parent, FilesystemFormatAnswer preset) {
  wxDialog dialog(parent, 152, "Verify Filesystem Format");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(Text(&dialog, wxID_ANY,
                  "If this partition has been reformated since the files were created, Quorvel needs to know how "
                  "the drive was previously formatted."),
             0, wxALL, 10);
  auto* same = new wxRadioButton(&dialog, 1032,
                                 Wrapped("The partition (drive) has not been reformatted since the file(s) were created, "
                                         "or it was reformatted with exactly the same file system and parameters "
                                         "as before."),
                                 wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* reformatted = new wxRadioButton(&dialog, 1033,
                                        Wrapped("The drive has been reformatted.   You must specify what file system "
                                                "was in use when the file(s) existed."));
  auto* format = new wxChoice(&dialog, 1028);
  // The answer carries the position in this list, 0 for FAT12 to 4 for exFAT, so reordering the
  // names changes what an index means. A preset outside that range falls back to 0.
  for (const char* name : {"FAT12", "FAT16", "FAT32", "NTFS", "exFAT"}) format->Append(name);
  format->SetSelection(preset.formatIndex >= 0 && preset.formatIndex < 5 ? preset.formatIndex : 0);
  format->Disable();
  (preset.reformatted == 1 ? reformatted : same)->SetValue(true);
  same->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { format->Disable(); });
  reformatted->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { format->Enable(); });
  sizer->Add(same, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(reformatted, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(format, 0, wxALL, 10);
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  // The index is returned even when the first button is checked; the second value tells which
  // button it was.
  return FilesystemFormatAnswer{format->GetSelection(), reformatted->GetValue() ? 1 : 0};
}

int RunListStyle(wxWindow* parent) {
  wxDialog dialog(parent, 154, "List Style");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* thumbnails = new wxRadioButton(&dialog, 1030, Wrapped("Show me a thumbnail of the pictures available to be recoverd", 40),
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* details = new wxRadioButton(&dialog, 1031, Wrapped("Show me a list of pictures available for recovery, with details", 40));
  thumbnails->SetValue(true);
  // Must match the button checked above: SetValue raises no event, so the handlers do not set the
  // starting value.
  int styleChoice = 0;
  thumbnails->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { styleChoice = 0; });
  details->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { styleChoice = 1; });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (styleChoice == 0 && !gdiplusAvailable) {
      UI().MessageBox(IDS_NO_GDIPLUS, LoadStringOr(IDS_NO_GDIPLUS, "GdiPlus not available.  You cannot display thumbnails"),
                      LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu"), MB_OK);
      return;  // the dialog stays open
    }
    event.Skip();
  }, wxID_OK);
  sizer->Add(thumbnails, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(details, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  Finish(dialog, sizer, false);
  dialog.ShowModal();
  return styleChoice;
}

// A null flag pointer leaves its check box out, and the local control pointer stays null, which is
// what the reads after OK test.
std::optional<std::string> RunSaveTo(wxWindow* parent, bool* nameByDate, bool* keepFolders, bool* writeManifest) {
  wxDialog dialog(parent, 106, "Recover file(s) to path");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(Text(&dialog, wxID_ANY,
                  "You have selected multiple files to recover.  Specify what drive and directory you would like the "
                  "files to be recovered into."),
             0, wxALL, 10);
  sizer->Add(Text(&dialog, wxID_ANY,
                  "Note: If possible, it is best to specify a directory on a different drive letter (partition) from "
                  "where the deleted file currently exist.  Recovering files back to the same partition can "
                  "overwrite data in deleted files that have not yet been recoved."),
             0, wxLEFT | wxRIGHT, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* path = new wxTextCtrl(&dialog, 1017, Wx(DefaultRecoveryDirectory()));
  path->SetMaxLength(260);
  auto* browse = new wxButton(&dialog, wxID_ANY, "Browse...");
  browse->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    wxDirDialog chooser(&dialog, "Recover file(s) to path", path->GetValue());
    if (chooser.ShowModal() == wxID_OK) path->SetValue(chooser.GetPath());
  });
  row->Add(path, 1, wxRIGHT, 6);
  row->Add(browse, 0);
  sizer->Add(row, 0, wxALL | wxEXPAND, 10);
  wxCheckBox* byDate = nullptr;
  if (nameByDate) {
    byDate = new wxCheckBox(&dialog, 1018,
                            "&Name pictures found without a name by the date they were taken and the camera\n"
                            "(for example \"2008-10-22 16.28.05 NIKON D70.jpg\")");
    byDate->SetValue(*nameByDate);
    sizer->Add(byDate, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  }
  wxCheckBox* folders = nullptr;
  wxCheckBox* manifest = nullptr;
  if (keepFolders) {
    folders = new wxCheckBox(&dialog, 1019, "&Keep the folder tree (lost folders go to _lost)");
    folders->SetValue(*keepFolders);
    sizer->Add(folders, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  }
  if (writeManifest) {
    manifest = new wxCheckBox(&dialog, 1020, "Write a recovery &manifest (recovery.json, with a SHA-256 of each file)");
    manifest->SetValue(*writeManifest);
    sizer->Add(manifest, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  }
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  // The flags are written only after OK; Cancel has returned above and leaves the caller's values
  // as they were.
  if (byDate) *nameByDate = byDate->GetValue();
  if (folders) *keepFolders = folders->GetValue();
  if (manifest) *writeManifest = manifest->GetValue();
  // The path is returned as it stands in the box; whether it is empty or exists is not checked
  // here.
  return std::string(path->GetValue().utf8_str());
}

void RunAboutBox(wxWindow* parent) {
  wxDialog dialog(parent, 100, "About Quorvel Zevu");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxString product = Str(IDS_PRODUCT_NAME, "Varnholt\u00ae Quorvel Zevu");
  auto* heading = new wxBoxSizer(wxHORIZONTAL);
  const wxBitmap icon = ProgramIconBitmap();
  // Without a usable icon the heading holds the name alone.
  if (icon.IsOk()) heading->Add(new wxStaticBitmap(&dialog, wxID_ANY, icon), 0, wxRIGHT, 12);
  auto* name = Text(&dialog, 1007, product);
  name->SetFont(name->GetFont().Bold().Larger());
  heading->Add(name, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(heading, 0, wxALL, 10);
  sizer->Add(Text(&dialog, 1009,
                  product + " version " + QUORVEL_VERSION + "\nFinds deleted files on NTFS and FAT volumes, disks and disk images, "
                            "and recovers them. Volumes are only ever read."),
             0, wxLEFT | wxRIGHT, 10);
  sizer->Add(Text(&dialog, 1014,
                  "Recover files to another volume than the one scanned: writing to it may overwrite the data of "
                  "other deleted files."),
             0, wxALL, 10);
  Finish(dialog, sizer, false);
  dialog.ShowModal();
}
