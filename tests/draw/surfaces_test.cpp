// Surfaces on the software OpenGL device: ids, the target stack against the renderer's own
// stack (balanced after every refusal), the view saved and restored around a target, sizes the
// renderer cannot make, reading pixels back, and the copy built-ins through their handlers.
#include "draw/surfaces.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "draw/graphics_state.h"
#include "draw/surface_builtins.h"
#include "host/window.h"
#include "platform/console.h"
#include "sprite/texture_table.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace surfaces_test {

namespace {

using test::Rgba;

constexpr const char* kStackFull =
    "Surface stack is full - ensure surface_reset_target() is called for each "
    "surface_set_target().";
constexpr const char* kRendererFull =
    "surface stack is full - ensure surface_reset_target() is called for each "
    "surface_set_target().";
constexpr const char* kUnbalanced =
    "Unbalanced surface stack. you are trying to pop a surface that has not been set.";
constexpr const char* kResizeInUse =
    "Surface in use via surface_set_target(). It can not be resized until it has been removed "
    "from the surface stack.";

class Surfaces : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    savedDrawHooks_ = g_DrawHooks;
    // Surfaces earlier tests in this process left go, and ids start at 0 as in a fresh game.
    Surface_FreeAll();
    // The copy built-ins change states through the GPU state block: let it reach the renderer.
    g_RenderHooks.gpuStateFlush = GPUState_Flush;
    g_RenderHooks.gpuStateAnyDirty = GPUState_AnyDirty;
    GPUState_SetDefaults();
    GPUState_ApplyAll();
    Draw_SetDepth(0.0f);
    Graphics_ApplicationSurface = kApplicationSurfaceNone;
  }
  void TearDown() override {
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    Texture_FreeAll();
    g_DrawHooks = savedDrawHooks_;
    GpuFixture::TearDown();
  }

  DrawHooks savedDrawHooks_;

  // Sets 'id' as target, clears it to 'colour' and resets the target.
  static void Fill(int32_t id, uint32_t colour) {
    ASSERT_TRUE(Surface_SetTarget(0, id));
    GR_D3D_Clear(colour, 1.0f, 3);
    ASSERT_TRUE(Surface_ResetTarget());
  }

  static Rgba Pixel(int32_t id, int32_t x, int32_t y) {
    return ReadOne(Texture_Get(Surface_GetTexture(id)), x, y);
  }

  // Calls the registered built-in 'name' with real arguments; its real result (NaN for none).
  static double CallBuiltin(const char* name, const std::vector<double>& values) {
    CodeClearBuiltins();
    Surface_RegisterBuiltins();
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    RValue result;
    RValue_SetUndefined(&result);
    if (id >= 0) {
      CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                    args.data());
    }
    CodeClearBuiltins();
    return result.Kind() == kKindReal ? result.val : std::nan("");
  }
};

TEST_F(Surfaces, IdsGrowAndAreNotReusedAfterAFree) {
  EXPECT_EQ(Surface_Create(8, 8, -1), 0);
  EXPECT_EQ(Surface_Create(8, 8, -1), 1);
  EXPECT_EQ(Surface_Create(8, 8, -1), 2);
  Surface_Free(1, false);
  EXPECT_FALSE(Surface_Exists(1));
  EXPECT_EQ(Surface_GetWidth(1), -1);
  EXPECT_EQ(Surface_Create(4, 6, -1), 3);
  EXPECT_EQ(Surface_GetWidth(3), 4);
  EXPECT_EQ(Surface_GetHeight(3), 6);
  EXPECT_EQ(Surface_Count(), 3);
}

// Freeing all at shut-down numbers the next surface 0 again; releasing all (a resize) keeps
// counting, so an id a script still holds never names a later surface.
TEST_F(Surfaces, FreeingAllStartsTheIdsAgainWhereReleasingAllKeepsCounting) {
  EXPECT_EQ(Surface_Create(8, 8, -1), 0);
  EXPECT_EQ(Surface_Create(8, 8, -1), 1);
  Surface_ReleaseAllTextures();
  EXPECT_EQ(Surface_Count(), 0);
  EXPECT_EQ(Surface_Create(8, 8, -1), 2);
  ASSERT_TRUE(Surface_SetTarget(0, 2));
  Surface_FreeAll();
  EXPECT_EQ(Surface_Count(), 0);
  EXPECT_EQ(Surface_StackDepth(), 0);
  EXPECT_EQ(Surface_GetTarget(), -1);
  EXPECT_EQ(Surface_Create(4, 6, -1), 0);
  EXPECT_EQ(Surface_GetWidth(0), 4);
}

TEST_F(Surfaces, SizesTheRendererCannotMakeAreRefusedWithoutARecord) {
  const int32_t max = GR_D3D_GetMaxTextureSize();
  const int32_t textures = Texture_Count();
  struct Size {
    int32_t w, h;
  };
  for (const Size s :
       {Size{max + 1, 1}, Size{1, max + 1}, Size{INT_MAX, INT_MAX}, Size{100000, 100000}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    EXPECT_EQ(Surface_Create(s.w, s.h, -1), -1);
    EXPECT_EQ(Surface_Count(), 0);
  }
  EXPECT_EQ(Texture_Count(), textures);
  // The largest size is still made.
  EXPECT_GE(Surface_Create(max, 1, -1), 0);
}

TEST_F(Surfaces, SettingOneSurfaceTwicePushesTwoEntriesAndBindsOnce) {
  const int32_t s = Surface_Create(8, 8, -1);
  const int32_t level = GR_Surface_CurrentLevel();
  ASSERT_TRUE(Surface_SetTarget(0, s));
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_EQ(Surface_StackDepth(), 2);
  EXPECT_EQ(GR_Surface_CurrentLevel(), level + 1);
  EXPECT_EQ(Surface_GetTarget(), s);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(GR_Surface_CurrentLevel(), level + 1);  // the inner reset changes no target
  EXPECT_EQ(Surface_GetTarget(), s);
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(GR_Surface_CurrentLevel(), level);
  EXPECT_EQ(Surface_GetTarget(), -1);
  EXPECT_EQ(test::ErrorOf([] { Surface_ResetTarget(); }), kUnbalanced);
}

TEST_F(Surfaces, TheEighteenthNestedSetIsRefusedForEverySlot) {
  const int32_t s = Surface_Create(8, 8, -1);
  for (int32_t i = 0; i < kSurfaceStackSize; ++i) ASSERT_TRUE(Surface_SetTarget(0, s)) << i;
  for (int32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(test::ErrorOf([&] { Surface_SetTarget(slot, s); }), kStackFull) << slot;
  }
  EXPECT_EQ(Surface_StackDepth(), kSurfaceStackSize);
  for (int32_t i = 0; i < kSurfaceStackSize; ++i) ASSERT_TRUE(Surface_ResetTarget()) << i;
  EXPECT_EQ(Surface_StackDepth(), 0);
}

// The renderer allows eight nested target changes: the ninth is refused there, and the stack is
// left as it was, so every later reset pops what its own set pushed.
TEST_F(Surfaces, ARendererRefusalLeavesBothStacksBalanced) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 9; ++i) ids.push_back(Surface_Create(4, 4, -1));
  const int32_t level = GR_Surface_CurrentLevel();
  for (int32_t i = 0; i < 8; ++i) ASSERT_TRUE(Surface_SetTarget(0, ids[i])) << i;
  EXPECT_EQ(test::ErrorOf([&] { Surface_SetTarget(0, ids[8]); }), kRendererFull);
  EXPECT_EQ(Surface_StackDepth(), 8);
  EXPECT_EQ(Surface_GetTarget(), ids[7]);
  for (int32_t i = 7; i >= 0; --i) {
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), i > 0 ? ids[i - 1] : -1);
    EXPECT_EQ(GR_Surface_CurrentLevel(), level + i);
  }
  EXPECT_EQ(test::ErrorOf([] { Surface_ResetTarget(); }), kUnbalanced);
}

TEST_F(Surfaces, TheViewportAndViewComeBackAfterAReset) {
  const int32_t s = Surface_Create(20, 10, -1);
  Graphics_SetViewport(1, 2, 30, 40);
  Graphics_SetViewArea(5.0f, 6.0f, 300.0f, 200.0f, 15.0f);
  Graphics_NoCull = true;
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_EQ(std::vector<int32_t>(g_GraphicsState.viewport, g_GraphicsState.viewport + 4),
            (std::vector<int32_t>{0, 0, 20, 10}));
  EXPECT_EQ(std::vector<float>(g_GraphicsState.viewArea, g_GraphicsState.viewArea + 4),
            (std::vector<float>{0.0f, 0.0f, 20.0f, 10.0f}));
  EXPECT_EQ(g_GraphicsState.viewAngle, 0.0f);
  Graphics_NoCull = false;
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(std::vector<int32_t>(g_GraphicsState.viewport, g_GraphicsState.viewport + 4),
            (std::vector<int32_t>{1, 2, 30, 40}));
  EXPECT_EQ(std::vector<float>(g_GraphicsState.viewArea, g_GraphicsState.viewArea + 4),
            (std::vector<float>{5.0f, 6.0f, 300.0f, 200.0f}));
  EXPECT_EQ(g_GraphicsState.viewAngle, 15.0f);
  EXPECT_TRUE(Graphics_NoCull);
}

TEST_F(Surfaces, OtherSlotsPushNothingAndInUseSurfacesAreNotResized) {
  const int32_t a = Surface_Create(8, 8, -1);
  const int32_t b = Surface_Create(8, 8, -1);
  const int32_t c = Surface_Create(8, 8, -1);
  EXPECT_FALSE(Surface_SetTarget(4, a));
  EXPECT_FALSE(Surface_SetTarget(-1, a));
  ASSERT_TRUE(Surface_SetTarget(2, a));
  EXPECT_EQ(Surface_StackDepth(), 0);
  EXPECT_EQ(Surface_GetTargetExt(2), a);
  EXPECT_EQ(Surface_GetTargetExt(4), -1);
  // b is saved in the entry c's set pushes: in use though no longer current.
  ASSERT_TRUE(Surface_SetTarget(0, b));
  ASSERT_TRUE(Surface_SetTarget(0, c));
  for (const int32_t id : {a, b, c}) {
    EXPECT_EQ(test::ErrorOf([&] { Surface_Resize(id, 4, 4); }), kResizeInUse) << id;
    EXPECT_EQ(Surface_GetWidth(id), 8);
  }
  ASSERT_TRUE(Surface_ResetTarget());
  ASSERT_TRUE(Surface_ResetTarget());
  ASSERT_TRUE(Surface_Resize(b, 3, 5));
  // Freeing the surface bound to slot 2 unbinds it.
  Surface_Free(a, false);
  EXPECT_EQ(Surface_GetTargetExt(2), -1);
  EXPECT_EQ(GR_Surface_Target(2), nullptr);
  EXPECT_EQ(Surface_GetWidth(b), 3);
  EXPECT_EQ(Surface_GetHeight(b), 5);
  EXPECT_EQ(test::ErrorOf([] { Surface_SetTarget(0, 99); }),
            "Trying to set a surface target that does not exist.");
}

TEST_F(Surfaces, PixelsReadBackWithOutsidePartsTransparent) {
  const int32_t s = Surface_Create(10, 10, -1);
  Fill(s, 0xFF302010u);
  EXPECT_EQ(Pixel(s, 9, 9), (Rgba{16, 32, 48, 255}));

  test::ConsoleCapture console(g_pRuntimeConsole);
  std::unique_ptr<TBitmap> bitmap = Surface_CopyToBitmap(s, -2, 0, 4, 4);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(console.text,
            "Trying to grab data from outside surface bounds: x = -2, y = 0, w = 4, h = 4\n");
  EXPECT_EQ(bitmap->GetWidth(), 4);
  EXPECT_EQ(bitmap->GetHeight(), 4);
  int32_t pitch = 0;
  const uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  ASSERT_NE(base, nullptr);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      uint32_t word;
      std::memcpy(&word, base + y * pitch + x * 4, 4);
      EXPECT_EQ(word, x < 2 ? 0u : 0xFF302010u) << x << "," << y;
    }
  }
  console.text.clear();
  EXPECT_NE(Surface_CopyToBitmap(s, 2, 2, 8, 8), nullptr);
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(Surface_CopyToBitmap(77, 0, 0, 4, 4), nullptr);
}

// A copy replaces the destination's pixels, alpha included, whatever the destination's id: the
// copy into surface 0 and into surface 1 give the same pixels.
TEST_F(Surfaces, CopiesReplacePixelsWhateverTheDestinationId) {
  const int32_t zero = Surface_Create(8, 8, -1);
  const int32_t one = Surface_Create(8, 8, -1);
  const int32_t source = Surface_Create(4, 4, -1);
  ASSERT_EQ(zero, 0);
  ASSERT_EQ(one, 1);
  Fill(source, 0x80FF0000u);  // half-transparent blue
  for (const int32_t destination : {zero, one}) {
    SCOPED_TRACE(destination);
    Fill(destination, 0xFF00FF00u);
    CallBuiltin("surface_copy",
                {static_cast<double>(destination), 2, 3, static_cast<double>(source)});
    EXPECT_EQ(Pixel(destination, 2, 3), (Rgba{0, 0, 255, 128}));
    EXPECT_EQ(Pixel(destination, 5, 6), (Rgba{0, 0, 255, 128}));
    EXPECT_EQ(Pixel(destination, 1, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(destination, 6, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(GPUState_GetRenderState(12), 1);  // blending is back on after the copy
  }
  // A part: 2 x 1 of the source at (0, 0) to (6, 7), clipped by the destination's edge.
  Fill(one, 0xFF00FF00u);
  CallBuiltin("surface_copy_part", {1, 6, 7, static_cast<double>(source), 1, 1, 3, 1});
  EXPECT_EQ(Pixel(one, 6, 7), (Rgba{0, 0, 255, 128}));
  EXPECT_EQ(Pixel(one, 7, 7), (Rgba{0, 0, 255, 128}));
  EXPECT_EQ(Pixel(one, 6, 6), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Pixel(one, 5, 7), (Rgba{0, 255, 0, 255}));
}

TEST_F(Surfaces, ReleasingAllEndsEverySurfaceAndTheApplicationSurface) {
  const int32_t a = Surface_Create(8, 8, -1);
  Surface_Create(8, 8, -1);
  Graphics_ApplicationSurface = a;
  ASSERT_TRUE(Surface_SetTarget(0, a));
  Surface_ReleaseAllTextures();
  EXPECT_EQ(Surface_Count(), 0);
  EXPECT_FALSE(Surface_Exists(a));
  EXPECT_EQ(Graphics_ApplicationSurface, kApplicationSurfaceNone);
  EXPECT_EQ(Surface_GetTarget(), -1);
  EXPECT_EQ(Surface_StackDepth(), 0);
  // The texture table's shut-down frees surface records left over.
  Surface_Create(8, 8, -1);
  Texture_FreeAll();
  EXPECT_EQ(Surface_Count(), 0);
}

// Each drawing shape puts the 4 x 4 red source exactly on the rectangle its arguments name in a
// 16 x 16 black destination.
TEST_F(Surfaces, WholeSurfacesDrawOnTheRectangleTheirArgumentsName) {
  const int32_t source = Surface_Create(4, 4, -1);
  const int32_t destination = Surface_Create(16, 16, -1);
  Fill(source, 0xFF0000FFu);
  struct Case {
    const char* what;
    void (*draw)(int32_t source);
    int32_t x0, y0, x1, y1;  // the red rectangle, inclusive
  };
  const Case cases[] = {
      {"plain", [](int32_t s) { Surface_Draw(s, 2, 3); }, 2, 3, 5, 6},
      {"scaled", [](int32_t s) { Surface_DrawExt(s, 1, 2, 2, 3, 0, 0xFFFFFF, 1); }, 1, 2, 8, 13},
      {"stretched", [](int32_t s) { Surface_DrawStretched(s, 8, 8, 8, 4, 0xFFFFFF, 1); }, 8, 8, 15,
       11},
      {"part", [](int32_t s) { Surface_DrawPart(s, 1, 1, 2, 3, 0, 12, 1, 1, 0xFFFFFF, 1); }, 0, 12,
       1, 14},
      {"general",
       [](int32_t s) {
         Surface_DrawGeneral(s, 0, 0, 4, 2, 10, 1, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                             1);
       },
       10, 1, 13, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(destination, 0xFF000000u);
    ASSERT_TRUE(Surface_SetTarget(0, destination));
    c.draw(source);
    ASSERT_TRUE(Surface_ResetTarget());
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        ASSERT_EQ(Pixel(destination, x, y), inside ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 0, 0, 255}))
            << x << "," << y;
      }
    }
  }
  EXPECT_EQ(test::ErrorOf([] { Surface_DrawPart(42, 0, 0, 1, 1, 0, 0, 1, 1, 0xFFFFFF, 1); }),
            "Trying to use non-existing surface.");
}

TEST_F(Surfaces, TheApplicationSurfaceSizeOutlivesItsRecord) {
  const int32_t app = Surface_Create(12, 7, -1);
  Graphics_ApplicationSurface = app;
  ASSERT_EQ(Surface_Create(12, 7, app), app);  // its texture made again as the app surface
  EXPECT_EQ(Surface_AppWidth, 12);
  Surface_Free(app, false);  // never freed without force
  EXPECT_TRUE(Surface_Exists(app));
  Surface_Free(app, true);
  EXPECT_FALSE(Surface_Exists(app));
  EXPECT_EQ(Surface_GetWidth(app), 12);
  EXPECT_EQ(Surface_GetHeight(app), 7);
  // A size the renderer refuses leaves the application size at 1 x 1.
  const int32_t again = Surface_Create(4, 4, -1);
  Graphics_ApplicationSurface = again;
  EXPECT_EQ(Surface_Create(INT_MAX, 4, again), -1);
  EXPECT_FALSE(Surface_Exists(again));
  EXPECT_EQ(Surface_GetWidth(again), 1);
  EXPECT_EQ(Surface_GetHeight(again), 1);
}

// Tiling covers the current room; without a room nothing is drawn.
TEST_F(Surfaces, TiledDrawingCoversTheRoomAndNeedsOne) {
  const int32_t source = Surface_Create(4, 4, -1);
  const int32_t destination = Surface_Create(16, 16, -1);
  Fill(source, 0xFF0000FFu);
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "room" : "no room");
    g_DrawHooks.roomSize = room ? +[](int32_t* w, int32_t* h) {
      *w = 16;
      *h = 16;
      return true;
    } : nullptr;
    Fill(destination, 0xFF000000u);
    ASSERT_TRUE(Surface_SetTarget(0, destination));
    CallBuiltin("draw_surface_tiled", {static_cast<double>(source), 1, 2});
    ASSERT_TRUE(Surface_ResetTarget());
    const Rgba expected = room ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255};
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(Pixel(destination, x, y), expected) << x << "," << y;
    }
  }
  g_DrawHooks.roomSize = nullptr;
}

// Under the newer behaviour a set hands the surface's view to the default camera and a reset
// gives the active camera back what was saved, matrices included.
TEST_F(Surfaces, CamerasSaveAndRestoreThroughTheHooks) {
  struct Seen {
    float defaultView[5] = {};
    float restoredView[5] = {};
    float restoredProj0 = 0.0f;
    bool restoredMatrices = false;
  };
  static Seen seen;
  seen = {};
  g_RenderHooks.newerBehaviour = [] { return true; };
  g_DrawHooks.cameraSave = [](float view[5], float viewMatrix[16], float projMatrix[16]) {
    const float v[5] = {3, 4, 50, 60, 30};
    std::memcpy(view, v, sizeof v);
    for (int32_t i = 0; i < 16; ++i) viewMatrix[i] = projMatrix[i] = static_cast<float>(i);
    return true;
  };
  g_DrawHooks.cameraSetupDefaultView = [](float x, float y, float w, float h, float a) {
    const float v[5] = {x, y, w, h, a};
    std::memcpy(seen.defaultView, v, sizeof v);
  };
  g_DrawHooks.cameraRestore = [](const float view[5], const float*, const float* proj) {
    std::memcpy(seen.restoredView, view, sizeof seen.restoredView);
    seen.restoredMatrices = proj != nullptr;
    if (proj != nullptr) seen.restoredProj0 = proj[15];
  };
  const int32_t s = Surface_Create(24, 12, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  EXPECT_EQ(std::vector<float>(seen.defaultView, seen.defaultView + 5),
            (std::vector<float>{0, 0, 24, 12, 0}));
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(std::vector<float>(seen.restoredView, seen.restoredView + 5),
            (std::vector<float>{3, 4, 50, 60, 30}));
  EXPECT_TRUE(seen.restoredMatrices);
  EXPECT_EQ(seen.restoredProj0, 15.0f);
  g_DrawHooks = DrawHooks{};
  g_RenderHooks.newerBehaviour = nullptr;
}

TEST_F(Surfaces, ScriptSwitchesAndTheApplicationSurfaceResize) {
  Graphics_ApplicationSurface = 0;  // the first id made
  const int32_t app = Surface_Create(10, 10, -1);
  ASSERT_EQ(app, 0);
  CallBuiltin("surface_resize", {static_cast<double>(app), 32, 24});
  EXPECT_TRUE(Surface_PendingAppSize.pending);
  EXPECT_EQ(Surface_PendingAppSize.width, 32);
  EXPECT_EQ(Surface_PendingAppSize.height, 24);
  EXPECT_EQ(Surface_GetWidth(app), 10);  // applied by the room draw, not here

  CallBuiltin("surface_depth_disable", {1});
  const int32_t flat = Surface_Create(4, 4, -1);
  CallBuiltin("surface_depth_disable", {0});
  const int32_t deep = Surface_Create(4, 4, -1);
  EXPECT_EQ(Texture_Get(Surface_GetTexture(flat))->flags & kTexWantsDepth, 0u);
  EXPECT_NE(Texture_Get(Surface_GetTexture(deep))->flags & kTexWantsDepth, 0u);
}

TEST_F(Surfaces, GetpixelGivesTheWordWithOrWithoutAlpha) {
  const int32_t s = Surface_Create(6, 6, -1);
  Fill(s, 0x80302010u);
  const double id = s;
  struct Case {
    const char* name;
    double x, y, expected;
  };
  const Case cases[] = {
      {"surface_getpixel_ext", 5, 5, static_cast<double>(0x80302010u)},
      {"surface_getpixel", 0, 0, static_cast<double>(0x302010u)},
      {"surface_getpixel_ext", 6, 0, 0},
      {"surface_getpixel", 0, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallBuiltin(c.name, {id, c.x, c.y}), c.expected)
        << c.name << " " << c.x << "," << c.y;
  }
}

}  // namespace

}  // namespace surfaces_test
