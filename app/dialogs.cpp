#include "app/dialogs.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/arrstr.h>

#include "recover/recovery_file.h"
#include "resources/strings.h"
#include "scan/name_filter.h"
#include "volume/system_services.h"

bool gdiplusAvailable = false;

namespace {

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
wxString Str(unsigned id, const char* fallback) { return Wx(LoadStringOr(id, fallback)); }

wxStaticText* Text(wxWindow* parent, int id, const wxString& text, int width = 460) {
  auto* t = new wxStaticText(parent, id, text);
  t->Wrap(width);
  return t;
}

// A multi-line control's text broken into lines of about `width` characters.
wxString Wrapped(const wxString& text, size_t width = 70) {
  wxString out, line;
  for (const wxString& word : wxSplit(text, ' ', 0)) {
    if (!line.empty() && line.length() + 1 + word.length() > width) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty() || word.empty()) line += " ";
    line += word;
  }
  return out + line;
}

// OK (and Cancel) in a row at the bottom.
wxSizer* Buttons(wxDialog* dialog, bool withCancel) {
  auto* row = new wxStdDialogButtonSizer();
  row->AddButton(new wxButton(dialog, wxID_OK, "OK"));
  if (withCancel) row->AddButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  row->Realize();
  return row;
}

void Finish(wxDialog& dialog, wxBoxSizer* sizer, bool withCancel) {
  sizer->Add(Buttons(&dialog, withCancel), 0, wxALL | wxALIGN_RIGHT, 10);
  dialog.SetSizerAndFit(sizer);
  dialog.Centre();
}

}  // namespace

std::optional<int> RunFileScanMode(wxWindow* parent) {
  wxDialog dialog(parent, 150, "File Scan Mode");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(Text(&dialog, 1020,
                  "Quorvel has several methods of recovering lost files.  If you don't know which is right, select "
                  "the \"normal undelete\" mode, as that is best for the majority of situations."),
             0, wxALL, 10);
  const char* labels[] = {
      "Deleted File Scan: This option will scan for deleted files on a drive and give you the option to undelete "
      "the file(s).  Recommended for most situations.",
      "Cluster Scan:  Recover files from a quick formatted drive, or from a virus damaged drive.",
      "Picture Rescue:  Recover JPEG, PNG, GIF, BMP, PSD, and/or TIFF files from a flash card, removable drive, or "
      "other location when normal undelete cannot recover the files.",
  };
  wxRadioButton* radios[3];
  for (int i = 0; i < 3; ++i) {
    radios[i] = new wxRadioButton(&dialog, 1023 + i, Wrapped(labels[i]), wxDefaultPosition, wxDefaultSize,
                                  i == 0 ? wxRB_GROUP : 0);
    sizer->Add(radios[i], 0, wxLEFT | wxRIGHT | wxTOP, 10);
  }
  radios[0]->SetValue(true);
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (radios[i]->GetValue()) return i;
  return 0;
}

DriveChoices ListDriveChoices(ScanMethod scanMethod) {
  DriveChoices choices;
  int fixedCount = 0;
  std::string letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root = std::string(1, letter) + ":\\";
    unsigned type = GetDriveTypeW(root);
    if (type == DRIVE_REMOVABLE) {
      choices.items.emplace_back(root, letter);
    } else if (type == DRIVE_FIXED) {
      std::string name;
      if (!GetVolumeInformationW(root, name)) name = "RAW";
      if (name != "NTFS" && name != "FAT32" && name != "FAT") continue;
      choices.items.emplace_back(root, letter);
      ++fixedCount;
      if (letter >= 'C') letters += (letters.empty() ? "" : ",") + std::string(1, letter) + ":";
    }
  }
  if (fixedCount > 1 && scanMethod == ScanMethod::DeletedFiles) {
    choices.items.insert(choices.items.begin(),
                         {LoadStringOr(IDS_ALL_HARD_DRIVES, "All hard drives") + " (" + letters + ")", 1});
    choices.selected = 0;
  } else if (choices.items.size() >= 2) {
    choices.selected = 1;
  }
  return choices;
}

std::optional<ChooseDriveAnswer> RunChooseDrive(wxWindow* parent, ScanMethod scanMethod) {
  wxDialog dialog(parent, 104, "Choose Drive(s) to scan for deleted files");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxString intro = Str(IDS_PRODUCT_NAME, "Varnholt\u00ae Quorvel Zevu") + " " +
                   Str(IDS_CHOOSE_DRIVE_INTRO,
                       "will scan your drives to find deleted files, and then can attempt to recover those files.") +
                   " " + Str(IDS_CHOOSE_DRIVE_SELECT, "Please select which drive you want to scan:");
  sizer->Add(Text(&dialog, 1008, intro), 0, wxALL, 10);
  auto* drives = new wxChoice(&dialog, 1005);
  DriveChoices choices = ListDriveChoices(scanMethod);
  for (const auto& [text, data] : choices.items)
    drives->Append(Wx(text), reinterpret_cast<void*>(static_cast<intptr_t>(data)));
  if (choices.selected >= 0) drives->SetSelection(choices.selected);
  sizer->Add(drives, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

  auto* group = new wxStaticBoxSizer(wxVERTICAL, &dialog, "Select file(s) to scan for");
  auto* all = new wxRadioButton(group->GetStaticBox(), 1010, "All deleted files", wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
  auto* matching = new wxRadioButton(group->GetStaticBox(), 1011, "Deleted files matching this pattern:");
  auto* pattern = new wxTextCtrl(group->GetStaticBox(), 1012, "*");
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

  all->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) {
    pattern->SetValue("*");
    pattern->Disable();
  });
  matching->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { pattern->Enable(); });
  about->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { RunAboutBox(&dialog); });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    // An invalid pattern keeps the dialog open (strings 133 and 134 are shown).
    if (ValidateFilePattern(std::string(pattern->GetValue().utf8_str()))) event.Skip();
  }, wxID_OK);
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;

  ChooseDriveAnswer answer;
  answer.pattern = std::string(pattern->GetValue().utf8_str());
  answer.skipTemp = skip->GetValue();
  int index = drives->GetSelection();
  intptr_t data = index == wxNOT_FOUND ? -1 : reinterpret_cast<intptr_t>(drives->GetClientData(index));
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
  for (const char* name : {"FAT12", "FAT16", "FAT32", "NTFS"}) format->Append(name);
  format->SetSelection(preset.formatIndex >= 0 && preset.formatIndex < 4 ? preset.formatIndex : 0);
  format->Disable();
  (preset.reformatted == 1 ? reformatted : same)->SetValue(true);
  same->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { format->Disable(); });
  reformatted->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { format->Enable(); });
  sizer->Add(same, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(reformatted, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(format, 0, wxALL, 10);
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return FilesystemFormatAnswer{format->GetSelection(), reformatted->GetValue() ? 1 : 0};
}

int RunListStyle(wxWindow* parent) {
  wxDialog dialog(parent, 154, "List Style");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* thumbnails = new wxRadioButton(&dialog, 1030, Wrapped("Show me a thumbnail of the pictures available to be recoverd", 40),
                                       wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* details = new wxRadioButton(&dialog, 1031, Wrapped("Show me a list of pictures available for recovery, with details", 40));
  thumbnails->SetValue(true);
  int styleChoice = 0;
  thumbnails->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { styleChoice = 0; });
  details->Bind(wxEVT_RADIOBUTTON, [&](wxCommandEvent&) { styleChoice = 1; });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (styleChoice == 0 && !gdiplusAvailable) {
      UI().MessageBox(LoadStringOr(IDS_NO_GDIPLUS, "GdiPlus not available.  You cannot display thumbnails"),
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

std::optional<std::string> RunSaveTo(wxWindow* parent) {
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
  Finish(dialog, sizer, true);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return std::string(path->GetValue().utf8_str());
}

void RunAboutBox(wxWindow* parent) {
  wxDialog dialog(parent, 100, "About Quorvel");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxString product = Str(IDS_PRODUCT_NAME, "Varnholt\u00ae Quorvel Zevu");
  sizer->Add(Text(&dialog, 1007, product), 0, wxALL, 10);
  sizer->Add(Text(&dialog, 1009,
                  product + " version 3.0\nFinds deleted files on NTFS and FAT volumes, disks and disk images, "
                            "and recovers them. Volumes are only ever read."),
             0, wxLEFT | wxRIGHT, 10);
  sizer->Add(Text(&dialog, 1014,
                  "Recover files to another volume than the one scanned: writing to it may overwrite the data of "
                  "other deleted files."),
             0, wxALL, 10);
  Finish(dialog, sizer, false);
  dialog.ShowModal();
}
