#include "ui/user_interface.h"

#include "resources/strings.h"

namespace {

// Answers every box with its default and every dialog with Cancel.
class SilentInterface final : public UserInterface {
 public:
  int MessageBox(MessageId, const std::string&, const std::string&, unsigned style) override { return DefaultAnswer(style); }
  bool PumpMessages() override { return false; }
  void WaitOpen() override {}
  void WaitClose() override {}
  void WaitSetText(int, const std::string&) override {}
  void WaitSetRange(int, int) override {}
  void WaitSetStep(int) override {}
  void WaitSetPos(int) override {}
  void WaitStepIt() override {}
  std::optional<ScanMethod> AskScanMethod() override { return std::nullopt; }
  std::optional<ChooseDriveAnswer> AskChooseDrive(ScanMethod) override { return std::nullopt; }
  std::optional<FilesystemFormatAnswer> AskFilesystemFormat(FilesystemFormatAnswer preset) override { return preset; }
  int AskListStyle() override { return 1; }
  std::optional<std::string> AskSaveToDirectory() override { return std::nullopt; }
  std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
};

SilentInterface silentInterface;
UserInterface* installed = &silentInterface;

}  // namespace

UserInterface& UI() { return *installed; }

UserInterface* SetUserInterface(UserInterface* ui) {
  UserInterface* previous = installed == &silentInterface ? nullptr : installed;
  installed = ui ? ui : &silentInterface;
  return previous;
}

int AppMessageBox(MessageId id, const std::string& text, unsigned style) {
  return UI().MessageBox(id, text, LoadString(IDS_APP_TITLE), style);
}

int AppMessageBox(StringId id, unsigned style) { return AppMessageBox(id, LoadString(id), style); }

int OwnerlessMessageBox(MessageId id, const std::string& text, const std::string& caption, unsigned style) {
  return UI().MessageBox(id, text, caption, style);
}

int DefaultAnswer(unsigned style) {
  // The default button is the first one unless MB_DEFBUTTONn names another; an
  // internal consistency check (Abort/Retry/Ignore) is answered Ignore, so that
  // work goes on the way it would for a user who wants to save what can be saved.
  static const int buttons[][3] = {
      {IDOK, IDOK, IDOK},        {IDOK, IDCANCEL, IDCANCEL}, {IDIGNORE, IDIGNORE, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},   {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
  };
  unsigned type = style & MB_TYPEMASK;
  if (type > MB_RETRYCANCEL) return IDOK;
  unsigned which = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
  return buttons[type][which];
}

void UserInterface::ShowRecovered(const std::string& text, const std::string&) {
  AppMessageBox(IDS_RECOVERED_AS, text, MB_SETFOREGROUND);
}
