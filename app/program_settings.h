// The program's settings file: ~/.config/Varnholt/Quorvel Zevu.conf (under
// $XDG_CONFIG_HOME when that is set), installed as wx's configuration. The
// folder is made when missing; a settings file that cannot be read or written
// is never an error the user sees: the program then starts with its defaults
// and keeps nothing.
#pragma once

#include <string>

// The settings file's full path for the application `appName` of `vendor`.
std::string ProgramSettingsPath(const std::string& vendor, const std::string& appName);

// Installs the settings file as wxConfigBase::Get().
void OpenProgramSettings(const std::string& vendor, const std::string& appName);
// Writes what changed (silently) and removes the installed configuration.
void CloseProgramSettings();
// Writes what changed now, silently.
void FlushProgramSettings();
