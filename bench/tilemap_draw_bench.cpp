// Tilemaps per frame: a 200 x 150 map of 16 x 16 tiles (a tile set of 64 tiles on a 128 x 128
// texture, every cell filled, a quarter of them mirrored, flipped or turned) seen through an
// 800 x 600 view in the middle of the map, on OpenGL (Mesa's software rasteriser on SDL's
// off-screen driver). "batched" is the tilemap drawing of the layers: the ~2000 visible cells
// written straight into the vertex batch in runs; "per_tile" draws the same cells one call each
// through DrawTile, the shape a per-tile call path would have. The "_tiny_viewport" runs draw
// into a 1 x 1 viewport so that almost nothing is rasterised: what remains is the cell walk, the
// vertex writing, the upload and the device's vertex work. Each run checks the number of
// vertices it drew. "map256" draws a 256 x 256 map the same way through the same view, and its
// anchor writes the same tile quads, made beforehand, straight into the batch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "data/game_image.h"
#include "draw/draw_depth.h"
#include "gl_frame.h"
#include "platform/chunk_reader.h"
#include "render/vertex_batch.h"
#include "room/background.h"
#include "room/layer.h"
#include "room/layer_draw.h"
#include "sprite/texture_table.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kTile = 16;
constexpr int32_t kMapW = 200, kMapH = 150;
constexpr float kViewX = 1200.0f, kViewY = 900.0f;  // the view's top-left in the map
// Visible cells: 51 columns (800 / 16 + 1 for the partial edge) by 38 rows.
constexpr int64_t kVisibleCells = 51 * 38;
constexpr int32_t kBigMap = 256;
constexpr int32_t kRunQuads = 16384 / 6;

struct Scene {
  bench::GlFrame frame;
  std::vector<uint8_t> frameTable;
  std::vector<uint32_t> cells;
  CLayerTilemapElement map;
  std::vector<uint32_t> bigCells;
  CLayerTilemapElement bigMap;
  std::vector<GRTexturedVertex> quads;  // the big map's visible tiles as six vertices each
  int32_t texture = -1;

  bool Start() {
    if (!frame.Start(kWidth, kHeight)) return false;
    std::vector<uint32_t> pixels(128 * 128);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u);
    texture = Texture_Create(128, 128, pixels.data(), 128 * 128 * 4);
    if (texture < 0) return false;
    // 64 tiles, one frame each: tile t shows id t.
    frameTable.resize(64 * 4);
    for (uint32_t t = 0; t < 64; ++t) WriteLE32(frameTable.data() + 4 * t, t);
    auto set = std::make_unique<CBackground>();
    set->width = set->height = 128;
    set->textureId = texture;
    set->tileWidth = set->tileHeight = kTile;
    set->tileColumns = 8;
    set->framesPerTile = 1;
    set->tileCount = 64;
    set->tileFrameTable = frameTable.data();
    Background_SetForTest(0, std::move(set), "ts_bench");
    LayerSystem_Init();
    cells.resize(static_cast<size_t>(kMapW) * kMapH);
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i] = 1 + static_cast<uint32_t>(i % 63);
      if (i % 4 == 1) cells[i] |= 1u << (28 + i % 3);
    }
    map.kind = LayerElementKind::Tilemap;
    map.tileset = 0;
    map.width = kMapW;
    map.height = kMapH;
    map.cells = cells.data();
    bigCells.resize(static_cast<size_t>(kBigMap) * kBigMap);
    for (size_t i = 0; i < bigCells.size(); ++i) bigCells[i] = 1 + static_cast<uint32_t>(i % 63);
    bigMap = map;
    bigMap.width = bigMap.height = kBigMap;
    bigMap.cells = bigCells.data();
    MakeAnchorQuads();
    return true;
  }

  // Tile id t at cell (c, r): its texel square on the 8-column set, two triangles.
  void MakeAnchorQuads() {
    const int32_t c0 = static_cast<int32_t>(kViewX) / kTile, r0 = static_cast<int32_t>(kViewY) / kTile;
    const float step = static_cast<float>(kTile) / 128.0f;
    for (int32_t r = r0; r < r0 + 38; ++r) {
      for (int32_t c = c0; c < c0 + 51; ++c) {
        const uint32_t id = bigCells[static_cast<size_t>(r) * kBigMap + c];
        const float u = static_cast<float>(id % 8) * step, v = static_cast<float>(id / 8) * step;
        const float x = static_cast<float>(c * kTile), y = static_cast<float>(r * kTile);
        const GRTexturedVertex a{u, v, 0xFFFFFFFFu, x, y, 0}, b{u + step, v, 0xFFFFFFFFu, x + kTile, y, 0};
        const GRTexturedVertex d{u + step, v + step, 0xFFFFFFFFu, x + kTile, y + kTile, 0};
        const GRTexturedVertex e{u, v + step, 0xFFFFFFFFu, x, y + kTile, 0};
        for (const GRTexturedVertex& q : {a, b, d, d, e, a}) quads.push_back(q);
      }
    }
  }

  void Stop() {
    Background_FreeAll();
    Texture_FreeAll();
    frame.Stop();
  }

  void Begin(bool tinyViewport) {
    tinyViewport ? frame.Begin(1, 1) : frame.Begin();
    // The view: the map moved so that (kViewX, kViewY) lands on the frame's top-left.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -kViewX, -kViewY, 0, 1};
    GR_D3D_SetMatrix(0, view);
    Draw_SetDepth(0.0f);
  }
};

const CullRect kView{kViewX, kViewY, kViewX + kWidth, kViewY + kHeight};

void DrawBatched(Scene& s) { DrawTilemap(kView, nullptr, &s.map, 0.0f, 0.0f, 0.0f); }
void DrawBigMap(Scene& s) { DrawTilemap(kView, nullptr, &s.bigMap, 0.0f, 0.0f, 0.0f); }

// The anchor: the big map's visible quads copied into the batch in the same runs.
void DrawAnchorQuads(Scene& s) {
  GRTexture* texture = Texture_Get(s.texture);
  const int64_t total = static_cast<int64_t>(s.quads.size()) / 6;
  for (int64_t done = 0; done < total;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(total - done, kRunQuads));
    void* run = GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, n * 6);
    if (run == nullptr) return;
    std::memcpy(run, s.quads.data() + done * 6, static_cast<size_t>(n) * 6 * sizeof(GRTexturedVertex));
    done += n;
  }
}

// The same cells as DrawTilemap visits, one DrawTile call each.
void DrawPerTile(Scene& s) {
  CBackground* set = Background_Get(0);
  const int32_t c0 = static_cast<int32_t>(kViewX) / kTile, r0 = static_cast<int32_t>(kViewY) / kTile;
  for (int32_t r = r0; r < r0 + 38; ++r) {
    for (int32_t c = c0; c < c0 + 51; ++c) {
      DrawTile(set, s.cells[static_cast<size_t>(r) * kMapW + c], 0, static_cast<float>(c * kTile),
               static_cast<float>(r * kTile), 0.0f);
    }
  }
}

void Run(benchmark::State& state, void (*draw)(Scene&), bool tinyViewport) {
  static Scene scene;
  static const bool started = scene.Start();
  if (!started) {
    state.SkipWithError("no device");
    return;
  }
  int64_t allocs = 0;
  auto frame = [&] {
    scene.Begin(tinyViewport);
    const int64_t before = g_GRBatchCounters.allocCalls;
    draw(scene);
    allocs = g_GRBatchCounters.allocCalls - before;
    scene.frame.End();
  };
  frame();  // device objects made
  const int64_t draws = g_GRBatchCounters.drawCalls;
  frame();
  state.counters["draw_calls_per_frame"] = static_cast<double>(g_GRBatchCounters.drawCalls - draws);
  state.counters["reservations_per_frame"] = static_cast<double>(allocs);
  // Each run checks its answer: one reservation a cell for the per-tile shape, a run of up to
  // 2730 quads for the batched one.
  const int64_t expected = draw == DrawPerTile ? kVisibleCells : (kVisibleCells + kRunQuads - 1) / kRunQuads;
  if (allocs != expected) {
    state.SkipWithError("unexpected number of reservations");
    return;
  }
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kVisibleCells);
}

void BM_Tilemap_batched(benchmark::State& state) { Run(state, DrawBatched, false); }
void BM_Tilemap_per_tile(benchmark::State& state) { Run(state, DrawPerTile, false); }
void BM_Tilemap_map256_view(benchmark::State& state) { Run(state, DrawBigMap, false); }
void BM_Tilemap_map256_anchor_quads(benchmark::State& state) { Run(state, DrawAnchorQuads, false); }
void BM_Tilemap_map256_view_tiny_viewport(benchmark::State& state) { Run(state, DrawBigMap, true); }
void BM_Tilemap_map256_anchor_quads_tiny_viewport(benchmark::State& state) {
  Run(state, DrawAnchorQuads, true);
}
void BM_Tilemap_batched_tiny_viewport(benchmark::State& state) { Run(state, DrawBatched, true); }
void BM_Tilemap_per_tile_tiny_viewport(benchmark::State& state) { Run(state, DrawPerTile, true); }

BENCHMARK(BM_Tilemap_batched)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_per_tile)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_map256_view)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_map256_anchor_quads)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_map256_view_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_map256_anchor_quads_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_batched_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tilemap_per_tile_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
