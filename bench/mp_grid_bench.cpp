// Grid path search: mp_grid_path's search on a 512 x 512 grid with 30 % of the cells blocked at
// fixed random places, between 256 fixed pairs of free cells, against a plain breadth-first
// search in C++ over the same cells (a distance array and a vector queue) in the same run. The
// grid search labels the grid's own cells, builds the route's points and writes them into a path
// resource; the plain search only finds the distance. Every pair's route length is checked once
// against the plain search before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "instance/motion_planning.h"
#include "instance/path.h"

namespace {

constexpr int32_t kSide = 512;
constexpr int32_t kCell = 8;
constexpr uint32_t kBlockedPercent = 30;
constexpr int32_t kPairs = 256;

struct Pair {
  int32_t sc, sr, gc, gr;
};

struct Scene {
  int32_t grid = -1;
  int32_t path = -1;
  std::vector<uint8_t> blocked;  // column-major, like the grid
  std::vector<Pair> pairs;
  bool checked = false;
};

// Moves from start to goal over free cells, 4 or 8 neighbours (a diagonal only when both
// orthogonal cells beside it are free); -1 when unreachable.
int32_t PlainBfs(const std::vector<uint8_t>& blocked, const Pair& p, bool diagonal,
                 std::vector<int32_t>& dist, std::vector<int32_t>& queue) {
  std::fill(dist.begin(), dist.end(), -1);
  auto freeAt = [&](int32_t c, int32_t r) {
    return c >= 0 && c < kSide && r >= 0 && r < kSide && blocked[c * kSide + r] == 0;
  };
  size_t head = 0;
  queue.clear();
  queue.push_back(p.sc * kSide + p.sr);
  dist[p.sc * kSide + p.sr] = 0;
  const int32_t goal = p.gc * kSide + p.gr;
  while (head < queue.size()) {
    const int32_t c = queue[head++];
    if (c == goal) return dist[c];
    const int32_t col = c / kSide, row = c % kSide;
    for (int32_t dc = -1; dc <= 1; ++dc) {
      for (int32_t dr = -1; dr <= 1; ++dr) {
        if (dc == 0 && dr == 0) continue;
        if (dc != 0 && dr != 0 &&
            (!diagonal || !freeAt(col + dc, row) || !freeAt(col, row + dr))) {
          continue;
        }
        if (!freeAt(col + dc, row + dr)) continue;
        const int32_t n = (col + dc) * kSide + row + dr;
        if (dist[n] >= 0) continue;
        dist[n] = dist[c] + 1;
        queue.push_back(n);
      }
    }
  }
  return -1;
}

Scene& TheScene() {
  static Scene scene = [] {
    Scene s;
    s.grid = MPGrid_Create(0, 0, kSide, kSide, kCell, kCell);
    s.path = Path_Add();
    s.blocked.assign(static_cast<size_t>(kSide) * kSide, 0);
    std::mt19937 rng(512);
    for (int32_t c = 0; c < kSide; ++c) {
      for (int32_t r = 0; r < kSide; ++r) {
        if (rng() % 100 < kBlockedPercent) {
          s.blocked[c * kSide + r] = 1;
          MPGrid_AddCell(s.grid, c, r);
        }
      }
    }
    while (static_cast<int32_t>(s.pairs.size()) < kPairs) {
      const Pair p{static_cast<int32_t>(rng() % kSide), static_cast<int32_t>(rng() % kSide),
                   static_cast<int32_t>(rng() % kSide), static_cast<int32_t>(rng() % kSide)};
      if (s.blocked[p.sc * kSide + p.sr] == 0 && s.blocked[p.gc * kSide + p.gr] == 0) {
        s.pairs.push_back(p);
      }
    }
    return s;
  }();
  return scene;
}

// The grid search's route length in moves for the pair, -1 when it finds none.
int32_t GridMoves(const Scene& s, const Pair& p) {
  std::vector<PathPoint> points;
  if (!MPGrid_Get(s.grid)->FindRoute(p.sc * kCell, p.sr * kCell, p.gc * kCell, p.gr * kCell,
                                     false, &points)) {
    return -1;
  }
  return (p.sc == p.gc && p.sr == p.gr) ? 0 : static_cast<int32_t>(points.size()) - 1;
}

// Every pair's orthogonal route length against the plain search; false on the first mismatch.
bool Check(Scene& s) {
  if (s.checked) return true;
  std::vector<int32_t> dist(static_cast<size_t>(kSide) * kSide), queue;
  for (const Pair& p : s.pairs) {
    if (GridMoves(s, p) != PlainBfs(s.blocked, p, false, dist, queue)) return false;
  }
  s.checked = true;
  return true;
}

void BM_MpGridPath(benchmark::State& state) {
  Scene& s = TheScene();
  if (!Check(s)) {
    state.SkipWithError("route lengths differ from the plain search");
    return;
  }
  const bool diagonal = state.range(0) != 0;
  size_t k = 0, found = 0;
  for (auto _ : state) {
    const Pair& p = s.pairs[k++ % s.pairs.size()];
    const bool ok = MPGrid_Path(s.grid, s.path, p.sc * kCell, p.sr * kCell, p.gc * kCell,
                                p.gr * kCell, diagonal);
    found += ok ? 1 : 0;
    benchmark::DoNotOptimize(ok);
  }
  state.counters["paths/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MpGridPath)->Arg(0)->Arg(1)->ArgName("diagonal");

void BM_PlainBfs(benchmark::State& state) {
  Scene& s = TheScene();
  const bool diagonal = state.range(0) != 0;
  std::vector<int32_t> dist(static_cast<size_t>(kSide) * kSide), queue;
  queue.reserve(dist.size());
  size_t k = 0;
  for (auto _ : state) {
    const Pair& p = s.pairs[k++ % s.pairs.size()];
    benchmark::DoNotOptimize(PlainBfs(s.blocked, p, diagonal, dist, queue));
  }
  state.counters["paths/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainBfs)->Arg(0)->Arg(1)->ArgName("diagonal");

}  // namespace
