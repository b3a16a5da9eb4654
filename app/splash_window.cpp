#include "app/splash_window.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "splash_png.h"  // generated from resources/splash.png at configure time

namespace {

constexpr int kShowMilliseconds = 2000;
// At most this long for the window system to show the splash.
constexpr int kMapWaitMilliseconds = 500;

bool enabled = false;
bool shownOnce = false;
CSplashWnd* showing = nullptr;

wxBitmap SplashPicture() {
  wxMemoryInputStream stream(k_splash_png, sizeof k_splash_png);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxBitmap();
  return wxBitmap(image);
}

}  // namespace

void CSplashWnd::EnableSplash(bool enable) { enabled = enable; }

bool CSplashWnd::Showing() { return showing != nullptr; }

void CSplashWnd::ShowSplash(wxWindow* parent) {
  if (!enabled || showing || shownOnce) return;
  wxBitmap picture = SplashPicture();
  if (!picture.IsOk()) return;  // no picture: no splash
  shownOnce = true;
  showing = new CSplashWnd(parent, picture);
  showing->wxFrame::Show();
  // The window system shows the splash once the window manager has answered
  // (a moment later); waiting for that keeps the splash from appearing on
  // top of a wait dialog that a scan opens right after start.
  bool mapped = false;
  showing->Bind(wxEVT_SHOW, [&mapped](wxShowEvent& event) {
    mapped = mapped || event.IsShown();
    event.Skip();
  });
  const wxLongLong until = wxGetLocalTimeMillis() + kMapWaitMilliseconds;
  while (showing && !mapped && wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  if (showing) showing->Update();
}

CSplashWnd::CSplashWnd(wxWindow* parent, const wxBitmap& picture)
    : wxFrame(parent, wxID_ANY, "Quorvel Zevu", wxDefaultPosition, picture.GetSize(),
              wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT),
      picture_(picture) {
  SetName("splash");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  CentreOnParent();
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(picture_, 0, 0);
  });
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { HideSplash(); });
  timer_.StartOnce(kShowMilliseconds);
}

CSplashWnd::~CSplashWnd() {
  timer_.Stop();
  if (showing == this) showing = nullptr;
}

void CSplashWnd::HideSplash() {
  if (showing != this) return;
  showing = nullptr;
  timer_.Stop();
  wxWindow* parent = GetParent();
  Destroy();
  if (parent) parent->Update();
}

bool CSplashWnd::PreTranslate(const wxEvent& event) {
  if (!showing) return false;
  const wxEventType type = event.GetEventType();
  const bool press = type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK || type == wxEVT_LEFT_DOWN ||
                     type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_LEFT_DCLICK ||
                     type == wxEVT_RIGHT_DCLICK || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_AUX1_DOWN ||
                     type == wxEVT_AUX2_DOWN;
  if (!press) return false;
  showing->HideSplash();
  return true;
}
