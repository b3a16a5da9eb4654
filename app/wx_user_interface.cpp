#include "app/wx_user_interface.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sound.h>
#include <wx/utils.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/dialogs.h"
#include "app/main_frame.h"
#include "app/orvane_app.h"
#include "app/orvane_view.h"
#include "app/wait_dialog.h"
#include "resources/strings.h"
#include "scan/orvane_doc.h"
#include "ui/dialog_path.h"

namespace {

// Real event processing at most this often: pumping must not dominate a scan.
constexpr auto kPumpInterval = std::chrono::milliseconds(30);
// Idle handlers that keep asking for more get at most this many rounds a pump.
constexpr int kIdleRounds = 8;

wxString Wx(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// The program's texts break lines where a fixed-width box of another system
// wanted them: a line end inside a sentence (after a letter, digit or comma,
// before a lower-case letter or a digit) becomes a space, so that the text
// flows in a box that wraps by itself. Paragraph breaks and line ends after
// a sentence stay; "\r\n" is a plain line end.
wxString BoxText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) {
    const char c = plain[i];
    if (c == '\n' && i > 0 && i + 1 < plain.size()) {
      const auto before = static_cast<unsigned char>(plain[i - 1]);
      const auto after = static_cast<unsigned char>(plain[i + 1]);
      const bool midSentence = (std::isalnum(before) || before == ',') && (std::islower(after) || std::isdigit(after));
      if (midSentence) {
        out += ' ';
        continue;
      }
    }
    out += c;
  }
  return Wx(out);
}

long IconStyle(unsigned style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return wxICON_ERROR;
    case MB_ICONQUESTION: return wxICON_QUESTION;
    case MB_ICONEXCLAMATION: return wxICON_WARNING;
    case MB_ICONINFORMATION: return wxICON_INFORMATION;
  }
  return 0;
}

// A 16-bit mono PCM WAV of a sine tone.
std::vector<uint8_t> ToneWave(unsigned frequencyHz, unsigned milliseconds) {
  const uint32_t rate = 22050;
  const uint32_t samples = rate * milliseconds / 1000;
  std::vector<uint8_t> wav(44 + samples * 2);
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  auto put16 = [&](size_t at, uint16_t v) { wav[at] = static_cast<uint8_t>(v); wav[at + 1] = static_cast<uint8_t>(v >> 8); };
  std::memcpy(wav.data(), "RIFF", 4);
  put32(4, static_cast<uint32_t>(wav.size() - 8));
  std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, rate);
  put32(28, rate * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(wav.data() + 36, "data", 4);
  put32(40, samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    double v = std::sin(2.0 * M_PI * frequencyHz * i / rate) * 12000.0;
    put16(44 + i * 2, static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return wav;
}

}  // namespace

wxWindow* DialogParent() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

WxInterface::WxInterface() { previous_ = SetUserInterface(this); }

WxInterface::~WxInterface() {
  WaitClose();
  SetUserInterface(previous_);
}

int WxInterface::MessageBox(MessageId, const std::string& text, const std::string& caption, unsigned style) {
  long buttons = wxOK;
  unsigned type = style & MB_TYPEMASK;
  switch (type) {
    case MB_OKCANCEL: buttons = wxOK | wxCANCEL | ((style & MB_DEFBUTTON2) ? wxCANCEL_DEFAULT : 0); break;
    case MB_RETRYCANCEL: buttons = wxOK | wxCANCEL | ((style & MB_DEFBUTTON2) ? wxCANCEL_DEFAULT : 0); break;
    case MB_YESNO: buttons = wxYES_NO | ((style & MB_DEFBUTTON2) ? wxNO_DEFAULT : 0); break;
    case MB_YESNOCANCEL:
    case MB_ABORTRETRYIGNORE:
      buttons = wxYES_NO | wxCANCEL | ((style & MB_DEFBUTTON2) ? wxNO_DEFAULT : 0) |
                ((style & MB_DEFBUTTON3) ? wxCANCEL_DEFAULT : 0);
      break;
  }
  long dialogStyle = buttons | IconStyle(style) | wxCENTRE;
  if (style & MB_SETFOREGROUND) dialogStyle |= wxSTAY_ON_TOP;
  wxWindow* parent = DialogParent();
  if ((style & MB_SETFOREGROUND) && parent) parent->Raise();
  wxMessageDialog dialog(parent, BoxText(text), Wx(caption), dialogStyle);
  if (type == MB_RETRYCANCEL) dialog.SetOKCancelLabels("&Retry", "Cancel");
  if (type == MB_ABORTRETRYIGNORE) dialog.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
  int result = dialog.ShowModal();
  switch (type) {
    case MB_RETRYCANCEL: return result == wxID_OK ? IDRETRY : IDCANCEL;
    case MB_ABORTRETRYIGNORE: return result == wxID_YES ? IDABORT : result == wxID_NO ? IDRETRY : IDIGNORE;
  }
  switch (result) {
    case wxID_OK: return IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    case wxID_CANCEL: return type == MB_OK ? IDOK : IDCANCEL;
  }
  return IDCANCEL;
}

bool WxInterface::PumpMessages() {
  auto now = std::chrono::steady_clock::now();
  if (now - lastYield_ >= kPumpInterval) {
    lastYield_ = now;
    if (wxTheApp) {
      // The idle processing the message loop would do (the list lays out the
      // rows added since, the menus and toolbar update their state), then
      // the waiting events, painting among them.
      for (int round = 0; round < kIdleRounds && wxTheApp->ProcessIdle(); ++round) {
      }
      wxTheApp->Yield(true);
    }
  }
  return quitRequested_;
}

void WxInterface::WaitOpen() {
  if (wait_) return;
  // On top of the main window for the whole scan: it is the main window's
  // dialog, raised when it appears and kept above it.
  wxWindow* parent = DialogParent();
  wait_ = new CWaitDialog(parent);
  wait_->CentreOnParent();
  wait_->Show();
  wait_->Raise();
  wait_->Update();
  if (wxTheApp) wxTheApp->Yield(true);  // let the window system map it before the scan gets busy
  if (wait_) wait_->Raise();
}

void WxInterface::WaitClose() {
  if (!wait_) return;
  wait_->Destroy();
  wait_ = nullptr;
}

void WxInterface::WaitSetText(int controlId, const std::string& text) {
  if (wait_) wait_->SetControlText(controlId, Wx(text));
}
void WxInterface::WaitSetRange(int low, int high) {
  if (wait_) wait_->SetRange(low, high);
}
void WxInterface::WaitSetStep(int step) {
  if (wait_) wait_->SetStep(step);
}
void WxInterface::WaitSetPos(int pos) {
  if (wait_) wait_->SetPos(pos);
}
void WxInterface::WaitStepIt() {
  if (wait_) wait_->StepIt();
}

void WxInterface::StatusTextChanged(const std::string& text) {
  if (CMainFrame* frame = CMainFrame::Instance()) frame->SetMessagePane(Wx(text));
}

void WxInterface::Beep(unsigned frequencyHz, unsigned milliseconds) {
  // A real tone where a sound device takes it; silent otherwise.
  wxLogNull quiet;  // no sound device is not worth a message
  std::vector<uint8_t> wave = ToneWave(frequencyHz, milliseconds);
  wxSound sound;
  if (sound.Create(wave.size(), wave.data())) sound.Play(wxSOUND_SYNC);
}

std::optional<ScanMethod> WxInterface::AskScanMethod() { return RunFileScanMode(DialogParent()); }
std::optional<ChooseDriveAnswer> WxInterface::AskChooseDrive(ScanMethod scanMethod) {
  return RunChooseDrive(DialogParent(), wxGetApp().Drives(), scanMethod);
}
std::optional<FilesystemFormatAnswer> WxInterface::AskFilesystemFormat(FilesystemFormatAnswer preset) {
  return RunFilesystemFormat(DialogParent(), preset);
}
// The view shows what was chosen: thumbnails, or the details list.
int WxInterface::AskListStyle() {
  const int style = RunListStyle(DialogParent());
  if (CMainFrame* frame = CMainFrame::Instance(); frame && frame->View()) {
    if (style == 0) frame->View()->ShowThumbnails();
    else frame->View()->ShowDetails();
  }
  return style;
}
std::optional<std::string> WxInterface::AskSaveToDirectory() {
  // After a picture rescue the dialog offers names by date.
  ScanRequest& request = wxGetApp().Document().request;
  if (request.scanMethod != ScanMethod::PictureRescue) return RunSaveTo(DialogParent(), nullptr);
  return RunSaveTo(DialogParent(), &request.nameByDate);
}
std::optional<std::string> WxInterface::AskRecoveryDestination(bool* keepFolders, bool* writeManifest) {
  ScanRequest& request = wxGetApp().Document().request;
  bool* byDate = request.scanMethod == ScanMethod::PictureRescue ? &request.nameByDate : nullptr;
  return RunSaveTo(DialogParent(), byDate, keepFolders, writeManifest);
}

std::optional<std::string> WxInterface::AskSaveFileName(const std::string& initialPath) {
  size_t cut = initialPath.rfind('/');
  std::string dir = cut == std::string::npos ? std::string() : initialPath.substr(0, cut);
  std::string name = cut == std::string::npos ? initialPath : initialPath.substr(cut + 1);
  // The dialog opens in the folder it names; a missing recovery folder is
  // made first, so that it does not fall back to another one.
  if (!dir.empty() && !wxDirExists(Wx(dir))) {
    wxLogNull quiet;  // a folder that cannot be made leaves the dialog where it can go
    wxFileName::Mkdir(Wx(dir), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  }
  // No question before an existing file: a recovery never replaces one, and
  // says so (string 156) when the name is taken.
  wxFileDialog dialog(DialogParent(), "Recover the File As", Wx(dir), Wx(name), "All Files (*.*)|*", wxFD_SAVE);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return PathTheDialogShowed(std::string(dialog.GetPath().utf8_str()), std::string(dialog.GetDirectory().utf8_str()));
}

void WxInterface::ShowRecovered(const std::string& text, const std::string& folder) {
  wxWindow* parent = DialogParent();
  if (parent) parent->Raise();
  wxMessageDialog dialog(parent, BoxText(text), Wx(LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu")),
                         wxYES_NO | wxNO_DEFAULT | wxICON_INFORMATION | wxCENTRE | wxSTAY_ON_TOP);
  dialog.SetYesNoLabels("Open &Folder", "&Close");
  if (dialog.ShowModal() != wxID_YES) return;
  // The desktop's file manager, through its default handler of folders.
  if (!wxLaunchDefaultApplication(Wx(folder)))
    MessageBox(MSG_FOLDER_OPEN_FAILED, "The folder " + folder + " could not be opened: no file manager answered.",
               LoadStringOr(IDS_APP_TITLE, "Quorvel Zevu"), MB_OK | MB_ICONEXCLAMATION);
}
