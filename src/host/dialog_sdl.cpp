// The SDL message-box backend of the error dialog and the message box. The error dialog offers
// Abort, Ignore (when allowed) and Copy; Copy puts the text on the clipboard and shows the dialog
// again. When SDL can't show a box the console path answers instead, so nothing ever blocks.
#include <SDL.h>

#include <cstdio>

#include "host/dialog.h"
#include "host/window.h"

namespace {

constexpr int kButtonAbort = 1;
constexpr int kButtonIgnore = 2;
constexpr int kButtonCopy = 3;

int32_t SdlErrorDialog(const char* text, bool allowIgnore) {
  SDL_MessageBoxButtonData buttons[3];
  int count = 0;
  buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kButtonAbort, "Abort"};
  if (allowIgnore) buttons[count++] = {0, kButtonIgnore, "Ignore"};
  buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kButtonCopy, "Copy"};
  SDL_MessageBoxData data = {};
  data.flags = SDL_MESSAGEBOX_ERROR;
  data.window = g_MainWindow;
  data.title = "Code Error";
  data.message = text;
  data.numbuttons = count;
  data.buttons = buttons;
  for (;;) {
    int pressed = kButtonAbort;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
      std::fprintf(stderr, "Code Error\n%s\n", text);
      return kErrorDialogAbort;
    }
    if (pressed == kButtonCopy) {
      SDL_SetClipboardText(text);
      continue;
    }
    return pressed == kButtonIgnore ? kErrorDialogIgnore : kErrorDialogAbort;
  }
}

void SdlMessageBox(const char* caption, const char* text) {
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, g_MainWindow) != 0) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
  }
}

}  // namespace

void Dialog_InstallSdlBackend() {
  g_DialogBackend.errorDialog = SdlErrorDialog;
  g_DialogBackend.messageBox = SdlMessageBox;
}

void Dialog_RemoveBackend() { g_DialogBackend = DialogBackend{}; }
