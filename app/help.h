// The program's own help: HTML pages under help/ (beside the program, in
// ../share/quorvel/help when installed, or in the source tree), shown by the
// framework's HTML help viewer.
#pragma once

#include <memory>

class wxHtmlHelpController;
class wxWindow;

class ProgramHelp {
 public:
  ProgramHelp();
  ~ProgramHelp();

  // Opens the help at its contents page; reports plainly when the pages are missing.
  void ShowContents(wxWindow* parent);

 private:
  bool Load(wxWindow* parent);

  std::unique_ptr<wxHtmlHelpController> controller_;
  bool loaded_ = false;
};
