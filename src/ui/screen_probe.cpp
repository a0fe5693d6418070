#include "ui/screen_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace morvane {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool X11DisplayAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);  // the display DISPLAY names
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);  // also frees a connection that failed
  return answers;
}

}  // namespace

TScreen ProbeScreen() {
  const std::string display = Environment("DISPLAY");
  const std::string wayland = Environment("WAYLAND_DISPLAY");
  if (display.empty() && wayland.empty()) return {};
  // Qt's default platform here is the X11 one ("xcb"); another chosen platform
  // (offscreen, say) needs no display and does not abort the program.
  const std::string platform = Environment("QT_QPA_PLATFORM");
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) return {TScreenState::Available, platform};
  if (!display.empty()) return {X11DisplayAnswers() ? TScreenState::Available : TScreenState::Unreachable, display};
  return {TScreenState::Available, wayland};
}

}  // namespace morvane
