// libFuzzer entry point: the input is loaded as a whole game data file image, through the header
// pass and the chunk pass. A malformed file must end in a clean load error (the raised script
// exception), never in a crash, an out-of-bounds access or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/data_file.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "support/object_cleanup.h"
#include "vm/errors.h"

namespace {

DummyConsole g_quiet;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  g_SuppressErrors = false;  // a load error raises; with errors suppressed a bad chain would exit
  auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(size + 1, __FILE__, __LINE__, true));
  if (image == nullptr) return 0;
  if (size != 0) std::memcpy(image, data, size);
  GameFile_SetImage(image, size);
  try {
    // The passes also run on files the start-up checks would refuse, so their loaders see them.
    if (GameFile_ReadHeader(image, size) && GameFile_ProcessChunks(image, size) &&
        GameFile_CheckHeaderFound()) {
      GameFile_CheckRoomOrder();
    }
  } catch (QBKXLException&) {
    // The load ended with its message, as it should for a malformed file.
  }
  test::UnloadGame();
  return 0;
}
