// A private X server for tests that need a real window: Xvfb on a display number of its own,
// stopped when the object goes, and screenshots of its root window taken with xwd.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/gpu_fixture.h"

namespace test {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of width x height x 24 bits and waits until it accepts clients.
  explicit XvfbServer(int width = 320, int height = 240);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // ":<n>", for DISPLAY.
  const std::string& Display() const { return display_; }
  // Points this process (and the runners it starts) at this server: DISPLAY set, WAYLAND_DISPLAY
  // cleared so that SDL picks X11.
  void UseAsDisplay() const {
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// The root window as rows of RGB pixels (alpha 255).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  Rgba At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Reads the root window of 'display' from xwd's dump (24- or 32-bit ZPixmap). False (with the
// reason in *error) when xwd gave nothing readable.
bool TakeScreenshot(const std::string& display, Screenshot* shot, std::string* error);

}  // namespace test
