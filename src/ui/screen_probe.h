// Whether the window can open. Qt ends the program with an abort when its
// platform cannot reach the display, so the display is asked first.
#pragma once

#include <string>

namespace morvane {

enum class TScreenState {
  None,         // no display named
  Unreachable,  // a display is named but does not answer
  Available,
};

struct TScreen {
  TScreenState State = TScreenState::None;
  std::string Display;  // the display asked (DISPLAY, WAYLAND_DISPLAY or Qt's platform)
};

// A screen is named by DISPLAY or WAYLAND_DISPLAY. Only the X11 display is
// asked (by connecting to it), and only when Qt is to use it: with a platform
// of Qt's own such as QT_QPA_PLATFORM=offscreen the window needs no display,
// and a Wayland display is taken as it is named.
TScreen ProbeScreen();

}  // namespace morvane
