// The runner starts its renderer on the main window: with OpenGL it gets the software device,
// and on a video driver without OpenGL it reports the failed device once and the game still runs
// to its end.
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"
#include "support/assembler.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace renderer_start_test {

namespace {

using e2e::AddEndingGame;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

TEST(RendererStartE2E, TheGameRunsWithTheSoftwareDeviceOrWithoutAnyDevice) {
  struct Case {
    const char* driver;
    const char* stdoutLine;  // the device line on the main console, "" for none
    bool deviceFailureReported;
  };
  const Case cases[] = {{"offscreen", "DirectX11: Using warp device\n", false},
                        {"dummy", "", true}};
  for (const Case& c : cases) {
    GameHarness h;
    DataFileWriter w;
    AddEndingGame(w);
    ASSERT_TRUE(h.Write(w)) << w.error();
    GameRunOptions options;
    options.videoDriver = c.driver;
    const GameRunResult r = h.Run(options);
    ASSERT_FALSE(r.timedOut) << c.driver;
    EXPECT_EQ(r.exitCode, 3) << c.driver << "\n" << r.out << r.err;
    EXPECT_NE(r.log.find("###game_end###3\n"), std::string::npos) << c.driver << r.log;
    bool line = r.out.find("DirectX11: Using") != std::string::npos;
    EXPECT_EQ(line, c.stdoutLine[0] != '\0') << c.driver << "\n" << r.out;
    if (c.stdoutLine[0] != '\0') {
      EXPECT_NE(r.out.find(c.stdoutLine), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err.find("Win32 function failed: HRESULT: 0x887a0004") != std::string::npos,
              c.deviceFailureReported)
        << c.driver << "\n" << r.err;
  }
}

}  // namespace

}  // namespace renderer_start_test
