// Xvfb is started with posix_spawn on a display number it claims itself, so tests running side
// by side get servers of their own.
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

extern char** environ;

namespace test {

namespace {

uint32_t Be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

int Channel(uint32_t pixel, uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return static_cast<int>((pixel >> shift) & mask);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
  // Xvfb claims a free display number itself and writes it to the pipe once it accepts
  // connections (-displayfd), so tests running side by side never share a server: a number
  // chosen here from the lock files could be taken by another test before Xvfb claims it.
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end closes first: it may itself be descriptor 3.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  if (fds[1] != 3) posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    pid_ = 0;
    close(fds[0]);
    return;
  }
  // The number arrives as text ending in a newline; end of file first means Xvfb gave up.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return;
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool TakeScreenshot(const std::string& display, Screenshot* shot, std::string* error) {
  std::string command = "xwd -root -silent -display " + display + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "xwd did not start";
    return false;
  }
  std::string data;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) data.append(buffer, n);
  pclose(pipe);
  if (data.size() < 100) {
    *error = "xwd gave " + std::to_string(data.size()) + " bytes";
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
    *error = "xwd dump: " + std::to_string(data.size()) + " bytes, " +
             std::to_string(bitsPerPixel) + " bits";
    return false;
  }
  shot->width = static_cast<int>(width);
  shot->height = static_cast<int>(height);
  shot->pixels.clear();
  shot->pixels.reserve(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(data.data() + start + y * bytesPerLine +
                                                       x * bytesPerPixel);
      uint32_t pixel = 0;
      for (uint32_t i = 0; i < bytesPerPixel; ++i) {
        uint32_t shift = byteOrder == 0 ? 8 * i : 8 * (bytesPerPixel - 1 - i);
        pixel |= static_cast<uint32_t>(p[i]) << shift;
      }
      shot->pixels.push_back({Channel(pixel, redMask), Channel(pixel, greenMask),
                              Channel(pixel, blueMask), 255});
    }
  }
  return true;
}

}  // namespace test
