/*
 * Finds the help book on disk and opens it in the wxWidgets help viewer. ShowContents calls Load,
 * which tries the candidate folders in order and keeps the first book that opens. Success is
 * remembered in loaded_, so later calls reuse the same controller.
 */
#include "app/help.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/html/helpctrl.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/user_interface.h"

namespace {

constexpr const char* kBook = "quorvel.hhp";

// The framework's help viewer, opened at a readable size; sizing its client
// area also lets it appear at that size at once.
class HelpController : public wxHtmlHelpController {
 public:
  using wxHtmlHelpController::wxHtmlHelpController;

 protected:
  // The base class builds the frame and this only resizes it, leaving a margin on small screens:
  // 800 x 600 gives min(900, 760) by min(650, 540), so 760 x 540.
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    frame->SetClientSize(std::min(900, screen.width - 40), std::min(650, screen.height - 60));
    if (frame->GetParent()) frame->CentreOnParent();
    return frame;
  }
};

// Where the help book may be, most specific first.
std::vector<wxString> HelpFolders() {
  const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
  std::vector<wxString> folders = {
      exe.GetPath() + "/help",
      exe.GetPath() + "/../share/quorvel/help",
  };
#ifdef QUORVEL_SOURCE_DIR
  folders.push_back(wxString(QUORVEL_SOURCE_DIR) + "/resources/help");
#endif
  return folders;
}

}  // namespace

// Defined here because the header only forward-declares the controller, and unique_ptr needs the
// complete type to delete it.
ProgramHelp::ProgramHelp() = default;
ProgramHelp::~ProgramHelp() = default;

bool ProgramHelp::Load(wxWindow* parent) {
  if (loaded_) return true;
  for (const wxString& folder : HelpFolders()) {
    const wxFileName book(folder, kBook);
    if (!book.FileExists()) continue;
    controller_ = std::make_unique<HelpController>(wxHF_DEFAULT_STYLE, parent);
    controller_->SetTitleFormat("Quorvel Zevu Help: %s");
    controller_->SetTempDir(wxEmptyString);
    if (controller_->AddBook(book, false)) {
      loaded_ = true;
      return true;
    }
    // A book that exists but cannot be opened does not end the search; the next folder starts with
    // a new controller.
    controller_.reset();
  }
  // Failure is not remembered, so the next request searches again.
  return false;
}

void ProgramHelp::ShowContents(wxWindow* parent) {
  if (!Load(parent)) {
    AppMessageBox(MSG_HELP_MISSING, "The help pages could not be found. They belong in the folder \"help\" beside the program.",
                  MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  controller_->DisplayContents();
}
