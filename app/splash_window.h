// CSplashWnd: the picture shown for two seconds when the main window is
// created. A key press or a mouse-button press anywhere in the program closes
// it early, and that press does nothing else.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

class CSplashWnd : public wxFrame {
 public:
  // Whether the splash may be shown at all (start-up decides once).
  static void EnableSplash(bool enable);
  // Shows the splash over `parent` unless it is disabled, already showing, or
  // its picture cannot be made; it is never shown twice.
  static void ShowSplash(wxWindow* parent);
  // The application's event filter asks this for every event: while the
  // splash shows, a key or mouse-button press hides it and is swallowed (true).
  static bool PreTranslate(const wxEvent& event);
  static bool Showing();

 private:
  CSplashWnd(wxWindow* parent, const wxBitmap& picture);
  ~CSplashWnd() override;
  void HideSplash();

  wxBitmap picture_;
  wxTimer timer_;
};
