// The effects' pool of temporary surfaces on the renderer: surfaces pooled by exact size, a
// released one kept for the two steps after its release and freed by the third, and the warning
// for a release of a surface not in use.
#include "room/effects.h"

#include <gtest/gtest.h>

#include "draw/surfaces.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"

namespace effects_pool_test {

namespace {

class EffectsPool : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    Surface_FreeAll();
  }
  void TearDown() override {
    EffectsFreeAll();
    Surface_FreeAll();
    GpuFixture::TearDown();
  }
};

TEST_F(EffectsPool, ReleasedSurfacesServeTheNextTwoFramesAndGoInTheThird) {
  const int32_t a = EffectsAcquireTempSurface(8, 8);
  ASSERT_GE(a, 0);
  // In use: another request of the size gets a surface of its own; another size too.
  const int32_t b = EffectsAcquireTempSurface(8, 8);
  const int32_t c = EffectsAcquireTempSurface(8, 4);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EffectsReleaseTempSurface(b);
  EffectsReleaseTempSurface(c);
  EXPECT_EQ(EffectsTempSurfaceCount(), 3);

  // Released in frame n: taken again in frame n + 2 after two steps.
  EffectsReleaseTempSurface(a);
  EffectsStepLayers(nullptr);
  EffectsStepLayers(nullptr);
  EXPECT_TRUE(Surface_Exists(a));
  const int32_t again = EffectsAcquireTempSurface(8, 8);
  EXPECT_TRUE(again == a || again == b);
  EffectsReleaseTempSurface(again);

  // Nobody took the others since: the third step after their release frees them.
  EffectsStepLayers(nullptr);
  EXPECT_FALSE(Surface_Exists(c));
  EXPECT_FALSE(Surface_Exists(again == a ? b : a));
  EXPECT_TRUE(Surface_Exists(again));
  EXPECT_EQ(EffectsTempSurfaceCount(), 1);
  EffectsStepLayers(nullptr);
  EffectsStepLayers(nullptr);
  EXPECT_FALSE(Surface_Exists(again));
  EXPECT_EQ(EffectsTempSurfaceCount(), 0);
}

TEST_F(EffectsPool, ReleasingASurfaceNotInUseWarnsAndChangesNothing) {
  test::ConsoleCapture console(g_pRuntimeConsole);
  const int32_t a = EffectsAcquireTempSurface(4, 4);
  ASSERT_GE(a, 0);
  EffectsReleaseTempSurface(a);
  EXPECT_EQ(console.text, "");
  EffectsReleaseTempSurface(a);
  EXPECT_EQ(console.text, "Temporary surface " + std::to_string(a) + " released while not in use\n");
  // A surface freed behind the pool's back leaves the pool at the next step.
  Surface_Free(a, false);
  EffectsStepLayers(nullptr);
  EXPECT_EQ(EffectsTempSurfaceCount(), 0);
}

}  // namespace

}  // namespace effects_pool_test
