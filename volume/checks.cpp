/*
 * Turns failures into boxes or exceptions. A failed check asks the user through the installed
 * interface, and its result decides whether the check macros throw; system error codes become text
 * for an OK box; a fatal volume error is thrown first and shown later by whoever catches it.
 */
#include "volume/checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "resources/strings.h"
#include "ui/user_interface.h"

const char* AssertExitException::what() const noexcept {
  return "AssertExit:  Assertion failed, so throwing exception";
}

int ConsistencyCheck(const char* sourceFile, int line, const char* conditionText) {
  std::string text = LoadString(IDS_CHECK_FAILED);
  text += "In ";
  text += sourceFile;
  text += " at ";
  text += std::to_string(line);
  text += ": ";
  text += conditionText;
  text += "\n";
  text += LoadString(IDS_CHECK_QUESTION);
  int answer = UI().MessageBox(MSG_INTERNAL_ERROR, text, "Application Internal Error",
                               MB_ABORTRETRYIGNORE | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND);
  // Retry does not test the condition again; it goes on like Ignore. Any other answer, Abort
  // included, returns 1 and makes the macro throw.
  return (answer == IDRETRY || answer == IDIGNORE) ? 0 : 1;
}

void AssertExit() { throw AssertExitException(); }

const char* CheckSourcePath(const char* file) {
  // __FILE__ is absolute under CMake; show the path inside the source tree.
  static const char* const dirs[] = {"/base/", "/volume/", "/fat/", "/ntfs/", "/scan/", "/picture/", "/recover/",
                                     "/listview/", "/resources/", "/ui/", "/app/", "/cli/", "/tests/"};
  // The match furthest right wins, because a folder above the source tree may bear one of these
  // names: "/home/app/src/ntfs/mft_record.cpp" matches "/app/" and "/ntfs/" and gives
  // "ntfs/mft_record.cpp".
  const char* best = nullptr;
  for (const char* d : dirs) {
    const char* hit = std::strstr(file, d);
    while (hit) {
      if (!best || hit > best) best = hit;
      hit = std::strstr(hit + 1, d);
    }
  }
  return best ? best + 1 : file;
}

std::string LastErrorText(int code) {
  if (code == 0) return std::string();
  char buffer[256];
  // GNU strerror_r returns the text (possibly not in buffer).
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string s = text ? text : "";
  // For a code it does not know, the C library makes up "Unknown error 9999", which would tell the
  // user nothing more than the program's own string.
  if (s.empty() || s.rfind("Unknown error", 0) == 0) return LoadString(IDS_UNKNOWN_SYSTEM_ERROR);
  if (s.size() > 254) {
    // At most 254 bytes, cut before a character rather than inside one.
    size_t cut = 254;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}

void ShowLastError(int code) {
  if (code == 0) return;
  AppMessageBox(MSG_LAST_ERROR, LastErrorText(code), MB_OK | MB_SETFOREGROUND);
}

void FatalExit(const std::string& text, const std::string& caption) { throw FatalVolumeError(text, caption); }

void ShowFatalVolumeError(const FatalVolumeError& error) {
  OwnerlessMessageBox(MSG_FATAL_VOLUME, error.text(), error.caption(), MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}
