#include "draw/screen_save_command.h"

#include "host/window.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "sprite/png_writer.h"
#include "vm/errors.h"

void Command_ScreenSave(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    ReportError("Trying to save screen to empty image file name.");
    return;
  }
  const int32_t w = Window_GetClientWidth();
  const int32_t h = Window_GetClientHeight();
  if (w <= 0 || h <= 0) return;
  uint8_t* pixels = GR_Screen_ReadPixels(0, 0, w, h);
  if (pixels == nullptr) return;
  // The read-back is already red first, the order the PNG writer takes: no swap.
  ScreenSavePNG(fileName, pixels, w, h);
  MemoryManager::Free(pixels);
}
