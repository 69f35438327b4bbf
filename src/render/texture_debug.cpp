// The texture debug level and the unpacked/flushed log lines. The group that lists a texture
// belongs to the texture groups of a higher layer, reached through g_RenderHooks.
#include "render/texture_debug.h"

#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/textures.h"

namespace {

int32_t g_level = 0;

// One log line; 'what' is "unpacked" or "flushed".
void LogTexture(const GRTexture* t, const char* what) {
  if (t == nullptr || g_level == 0 || t->textureIndex == -1) return;
  const char* group = g_RenderHooks.textureGroupName != nullptr
                          ? g_RenderHooks.textureGroupName(t->textureIndex)
                          : nullptr;
  if (group != nullptr) {
    g_pOutputConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n",
                             what, group, t->textureIndex, t->width, t->height);
  } else if (g_level > 1) {
    g_pOutputConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n",
                             what, t->textureIndex, t->width, t->height);
  }
}

}  // namespace

void Texture_SetDebugLevel(int32_t level) { g_level = level; }
int32_t Texture_GetDebugLevel() { return g_level; }
bool Texture_DebugMessagesOn() { return g_level != 0; }

void Texture_LogUnpacked(const GRTexture* t) { LogTexture(t, "unpacked"); }
void Texture_LogFlushed(const GRTexture* t) { LogTexture(t, "flushed"); }
