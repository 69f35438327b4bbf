// Start-up of the SDL video subsystem with the off-screen fallback.
#include "host/sdl_video.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

namespace {

// True only while this module holds its own start of the video subsystem.
bool g_started = false;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

bool StartVideo(const char* driver) {
  // Our own SIGINT/SIGTERM handlers turn those signals into the quit; SDL's would replace them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL picks its driver during initialisation, so the hint has to be set before the call below.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

bool SdlVideo_Init() {
  if (g_started) return true;
  if (IsSet("SDL_VIDEODRIVER")) {
    // The user chose the driver; SDL reads the variable itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return g_started;
  }
  bool hasDisplay = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  if (hasDisplay && StartVideo("")) {
    g_started = true;
    return true;
  }
  // Reached with no display variable set, or after the start on a real display failed.
  g_started = StartVideo("offscreen");
  return g_started;
}

void SdlVideo_Shutdown() {
  if (!g_started) return;
  // SDL counts subsystem starts; this call gives back the single one taken by SdlVideo_Init.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_started = false;
}

bool SdlVideo_IsRunning() { return g_started; }

const char* SdlVideo_DriverName() {
  if (!g_started) return "";
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "";
}

bool SdlVideo_HasRealDisplay() {
  const char* name = SdlVideo_DriverName();
  // The name is never null here, and it is empty when video isn't running, which the first test
  // rejects.
  return name[0] != '\0' && std::strcmp(name, "offscreen") != 0 && std::strcmp(name, "dummy") != 0;
}

void SdlVideo_KeepGlDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        // The main program is listed with an empty name and is passed over.
        if (name != nullptr && name[0] != '\0' &&
            (std::strstr(name, "/dri/") != nullptr || std::strstr(name, "mesa") != nullptr ||
             std::strstr(name, "LLVM") != nullptr || std::strstr(name, "glapi") != nullptr ||
             std::strstr(name, "libEGL") != nullptr || std::strstr(name, "libGL") != nullptr)) {
          // RTLD_NOLOAD touches only a library that is already loaded, and RTLD_NODELETE then pins
          // it, so the returned handle needn't be kept.
          dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
        // Zero tells dl_iterate_phdr to go on to the next library.
        return 0;
      },
      nullptr);
}
