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

// Looks at QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY. Only the X11 display
// is asked (by connecting to it); a platform of Qt's own such as offscreen
// needs no display, and a Wayland display is taken as it is named.
TScreen ProbeScreen();

}  // namespace morvane
