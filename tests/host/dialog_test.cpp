// Dialogs never block a run without a display: the console path, and the SDL backend falling
// back to it when no box can be shown.
#include "host/dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/sdl_video.h"
#include "host/window.h"

namespace dialog_test {

namespace {

// Each test starts with the display variables unset and an error text waiting in
// g_ErrorDialogHandOver, since ShowErrorDialog takes no arguments. Stderr is captured around the
// calls, so the console text can be compared afterwards. Teardown removes the backend before the
// window and SDL go, then empties the hand-over, so neither carries over into the next test.
struct DialogFixture : ::testing::Test {
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    g_ErrorDialogHandOver = {"ERROR in action number 1\nDivision by zero", true};
  }
  void TearDown() override {
    Dialog_RemoveBackend();
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
    g_ErrorDialogHandOver = {};
  }
};

}  // namespace

TEST_F(DialogFixture, WithoutBackendTheTextGoesToTheConsoleAndAbortIsAnswered) {
  Window_SetCaption("Space Game");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowErrorDialog(), kErrorDialogAbort);
  ShowMessageBox("Unable to find game!!: x");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Each dialog prints its caption, then its text, each closed by a line feed. The message box
  // takes the window caption set above; the error dialog keeps its own.
  EXPECT_EQ(err, "Code Error\nERROR in action number 1\nDivision by zero\n"
                 "Space Game\nUnable to find game!!: x\n");
}

TEST_F(DialogFixture, SdlBackendThatCannotShowABoxFallsBackToTheConsole) {
  CreateMainWindow(64, 48);
  ASSERT_NE(g_MainWindow, nullptr);
  Dialog_InstallSdlBackend();
  ASSERT_NE(g_DialogBackend.errorDialog, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowErrorDialog(), kErrorDialogAbort);
  // Called through the backend's own pointer, so the caption is given here rather than taken from
  // the window.
  g_DialogBackend.messageBox("Caption", "Text");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Code Error\nERROR in action number 1\nDivision by zero\n"), std::string::npos);
  EXPECT_NE(err.find("Caption\nText\n"), std::string::npos);
  Dialog_RemoveBackend();
  EXPECT_EQ(g_DialogBackend.errorDialog, nullptr);
  EXPECT_EQ(g_DialogBackend.messageBox, nullptr);
}

}  // namespace dialog_test
