/*
 * Installs one wxFileConfig as the global configuration and takes it out again at the end.
 * Automatic saving is off, so changes reach the disk only through FlushProgramSettings or
 * CloseProgramSettings. Each function that touches the file holds a wxLogNull, which keeps wx's
 * error messages from the user.
 */
#include "app/program_settings.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cstdlib>

#include "recover/recovery_file.h"

std::string ProgramSettingsPath(const std::string& vendor, const std::string& appName) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // As XDG has it, a relative XDG_CONFIG_HOME is ignored.
  std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : ExpandHomeDirectory("~/.config");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + vendor + "/" + appName + ".conf";
}

void OpenProgramSettings(const std::string& vendor, const std::string& appName) {
  wxLogNull quiet;
  const wxString path = wxString::FromUTF8(ProgramSettingsPath(vendor, appName).c_str());
  const wxFileName file(path);
  if (!file.DirExists()) wxFileName::Mkdir(file.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  auto* config = new wxFileConfig(wxString::FromUTF8(appName.c_str()), wxString::FromUTF8(vendor.c_str()), path,
                                  wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  // Written when the window closes, never from a destructor that could
  // complain at exit.
  config->DisableAutoSave();
  // Set hands back the configuration installed before, which is now ours to delete; null is
  // harmless.
  delete wxConfigBase::Set(config);
}

void FlushProgramSettings() {
  wxLogNull quiet;
  // False keeps Get from creating a default configuration when none is installed.
  if (wxConfigBase* config = wxConfigBase::Get(false)) config->Flush();
}

void CloseProgramSettings() {
  wxLogNull quiet;
  // Uninstalled before it is deleted, so that Get cannot return a dangling pointer.
  wxConfigBase* config = wxConfigBase::Set(nullptr);
  if (config) config->Flush();
  delete config;
}
