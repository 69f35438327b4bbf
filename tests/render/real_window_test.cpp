// The renderer in a real X window: the test starts its own Xvfb server, draws a frame into the
// screen texture, presents it, and takes a screenshot of the server's root window with xwd. The
// present is the one place rows are flipped, so this is where a wrong flip would show.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl_video.h"
#include "host/window.h"
#include "render/display.h"
#include "support/gpu_fixture.h"

extern char** environ;

namespace {

// An Xvfb server on a display number of its own, stopped when the object goes.
class XvfbServer {
 public:
  XvfbServer() {
    for (int n = 140 + static_cast<int>(getpid() % 200); n < 400; n += 7) {
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat st;
      if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
      display_ = ":" + std::to_string(n);
      std::vector<std::string> args = {"Xvfb", display_, "-screen", "0", "320x240x24",
                                       "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) {
        pid_ = 0;
        return;
      }
      for (int i = 0; i < 100; ++i) {
        if (stat(socket.c_str(), &st) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return;
    }
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0; }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

uint32_t Be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

// The root window of 'display' as rows of RGB pixels, from xwd's dump (24- or 32-bit ZPixmap).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<test::Rgba> pixels;
  test::Rgba At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool TakeScreenshot(const std::string& display, Screenshot* shot) {
  std::string command = "xwd -root -silent -display " + display;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) data.append(buffer, n);
  pclose(pipe);
  if (data.size() < 100) {
    ADD_FAILURE() << "xwd gave " << data.size() << " bytes";
    return false;
  }
  uint32_t headerSize = Be32(data, 0);
  uint32_t width = Be32(data, 16), height = Be32(data, 20);
  uint32_t byteOrder = Be32(data, 28), bitsPerPixel = Be32(data, 44), bytesPerLine = Be32(data, 48);
  uint32_t redMask = Be32(data, 56), greenMask = Be32(data, 60), blueMask = Be32(data, 64);
  uint32_t colours = Be32(data, 76);
  size_t start = headerSize + static_cast<size_t>(colours) * 12;
  // Pixels of 24 bits are packed in 3 bytes, of 32 bits in 4.
  uint32_t bytesPerPixel = bitsPerPixel / 8;
  if ((bitsPerPixel != 24 && bitsPerPixel != 32) || bytesPerLine < width * bytesPerPixel ||
      data.size() < start + static_cast<size_t>(bytesPerLine) * height) {
    ADD_FAILURE() << "xwd dump: " << data.size() << " bytes, " << bitsPerPixel << " bits";
    return false;
  }
  auto channel = [](uint32_t pixel, uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
  };
  shot->width = static_cast<int>(width);
  shot->height = static_cast<int>(height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(data.data() + start + y * bytesPerLine +
                                                       x * bytesPerPixel);
      uint32_t pixel = 0;
      for (uint32_t i = 0; i < bytesPerPixel; ++i) {
        uint32_t shift = byteOrder == 0 ? 8 * i : 8 * (bytesPerPixel - 1 - i);
        pixel |= static_cast<uint32_t>(p[i]) << shift;
      }
      shot->pixels.push_back({channel(pixel, redMask), channel(pixel, greenMask),
                              channel(pixel, blueMask), 255});
    }
  }
  return true;
}

TEST(RealWindow, AQuadDrawnTopLeftShowsTopLeftOnScreen) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  setenv("DISPLAY", server.Display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  CreateMainWindow(64, 64);
  ASSERT_NE(g_MainWindow, nullptr);
  ASSERT_STREQ(SdlVideo_DriverName(), "x11");
  SDL_SetWindowPosition(g_MainWindow, 0, 0);
  ASSERT_TRUE(GR_D3D_InitDevice(g_MainWindow, 64, 64, 0x4000));
  for (int frame = 0; frame < 3; ++frame) {
    GR_D3D_StartFrame();
    GR_D3D_SetViewport(0, 0, 64, 64);
    float m[16];
    test::PixelProjection(m, 64, 64);
    GR_D3D_SetMatrix(1, m);
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    auto* v = static_cast<test::ColourVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    v[0] = {0, 0, 0, 0xFF0000FFu};
    v[1] = {32, 0, 0, 0xFF0000FFu};
    v[2] = {0, 32, 0, 0xFF0000FFu};
    v[3] = {32, 32, 0, 0xFF0000FFu};
    GR_D3D_FinishFrame();
    ASSERT_TRUE(GR_D3D_Present());
  }
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(g_MainWindow, &wx, &wy);
  Screenshot shot;
  ASSERT_TRUE(TakeScreenshot(server.Display(), &shot));
  ASSERT_GE(shot.width, wx + 64);
  ASSERT_GE(shot.height, wy + 64);
  const test::Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      test::Rgba expected = (x < 32 && y < 32) ? red : black;
      if (!(shot.At(wx + x, wy + y) == expected) && wrong++ < 5) {
        ADD_FAILURE() << "screen pixel (" << x << ", " << y << ") is " << shot.At(wx + x, wy + y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  GR_D3D_Shutdown();
  DestroyMainWindow();
  SdlVideo_Shutdown();
  SDL_Quit();
}

}  // namespace
