// Plays the demo game in the runner in a window of a private X server, takes a screenshot with
// xwd two and a half seconds in, and writes the window's part of it (centred on the screen) as
// an RGB PNG: the picture the README shows.
// Usage: take_demo_screenshot DEMO_FILE OUT.png
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/game_harness.h"
#include "support/image_writers.h"
#include "support/xvfb_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: take_demo_screenshot DEMO_FILE OUT.png\n");
    return 2;
  }
  constexpr int kWidth = 640, kHeight = 480;  // the demo's window
  constexpr int kScreenWidth = 1024, kScreenHeight = 768;
  test::XvfbServer server(kScreenWidth, kScreenHeight);
  if (!server.Running()) {
    std::fprintf(stderr, "take_demo_screenshot: Xvfb could not be started\n");
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  std::ifstream in(argv[1], std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (demo.empty()) {
    std::fprintf(stderr, "take_demo_screenshot: cannot read %s\n", argv[1]);
    return 1;
  }
  test::GameHarness h;
  h.WriteBytes(demo);
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.timeoutMs = 60'000;
  test::Screenshot shot;
  std::string error = "the demo never reached its second second";
  options.actWhenLogHas = "Demo: seconds played\n2\n";
  options.action = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    error.clear();
    test::TakeScreenshot(server.Display(), &shot, &error);
  };
  const test::GameRunResult r = h.Run(options, "kestrum_demo");
  if (!error.empty() || shot.width != kScreenWidth || shot.height != kScreenHeight) {
    std::fprintf(stderr, "take_demo_screenshot: %s (exit %d)\n%s%s\n", error.c_str(), r.exitCode,
                 r.out.c_str(), r.err.c_str());
    return 1;
  }
  test::PngDescription png;
  png.width = kWidth;
  png.height = kHeight;
  png.colourType = 2;
  const int left = (kScreenWidth - kWidth) / 2, top = (kScreenHeight - kHeight) / 2;
  for (int y = top; y < top + kHeight; ++y) {
    for (int x = left; x < left + kWidth; ++x) {
      const test::Rgba p = shot.At(x, y);
      png.samples.push_back(static_cast<uint16_t>(p.r));
      png.samples.push_back(static_cast<uint16_t>(p.g));
      png.samples.push_back(static_cast<uint16_t>(p.b));
    }
  }
  const std::vector<uint8_t> bytes = test::WritePng(png);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "take_demo_screenshot: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("take_demo_screenshot: %s, %zu bytes\n", argv[2], bytes.size());
  return 0;
}
