// Grids and planners. The search labels the grid's own cells with their distance from the start
// plus one instead of keeping a visited set, so it allocates nothing but the module's ring queue
// (kept from one search to the next); a sweep resets the labels afterwards. Coordinates are
// turned into cells in 64-bit arithmetic, so no room position overflows, and cell sizes are at
// least 1, so no division is by zero. The planners build their points in a local list and write
// the path once.
#include "instance/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "draw/draw_primitives.h"
#include "instance/collision_queries.h"
#include "instance/collision_tests.h"
#include "instance/instance_box.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"
#include "instance/path.h"
#include "value/instance.h"
#include "vm/errors.h"

namespace {

// Keeps numbered grids in one table and finds cell routes or walks an instance step by step
// towards a goal. A route request goes from the table to the grid, which maps both points to
// cells, runs the search, backtracks over its labels and clears them before the points are stored.
// The walks share one step helper per style, and their path versions repeat it on the real
// instance, record each position and then put the instance back. The table, the search queue and
// the walk settings are function-level statics shared by all callers, so nothing here may run
// concurrently.
constexpr float kPi = 3.1415927f;
// Colour values carry red in the low byte, so 0x0000FF is the red that marks a blocked cell.
constexpr uint32_t kBlockedColour = 0x0000FF;
constexpr uint32_t kFreeColour = 0x008000;
// Must be a power of two: the queue wraps its positions with size - 1 as a bit mask, and doubling
// keeps that property.
constexpr int32_t kFirstQueueCapacity = 4096;
// A planner gives up after this many points: a tiny step over a long way would otherwise build
// a path without bound.
constexpr size_t kMaxPlannedPoints = size_t{1} << 20;
// Stalls are counted in a row, and any step that lengthens the path clears the count. At the
// default turn of 30 degrees, 12 stalls make a full circle on the spot.
constexpr int32_t kMaxStalls = 100;

// A grid's index is its slot here. A destroyed grid leaves a null slot behind, so the other
// indices keep their meaning and every walk over the table has to expect nulls.
std::vector<std::unique_ptr<CGrid>>& Grids() {
  static std::vector<std::unique_ptr<CGrid>> grids;
  return grids;
}

// One set for the whole program: a change made for one instance steers the next potential step of
// every other.
PotentialSettings& Settings() {
  static PotentialSettings settings;
  return settings;
}

// ---- Search queue ----

// A ring of cell indices; one slot always stays empty, so head == tail means empty.
struct CellQueue {
  std::vector<int32_t> items;
  uint32_t head = 0, tail = 0;

  // Forgets the queued cells but keeps the storage, so later searches reuse the ring at the size
  // it has reached.
  void Reset() { head = tail = 0; }
  bool Empty() const { return head == tail; }
  void Push(int32_t c) {
    // The storage is made on first use, and again after MPGrid_FreeAll has released it. The mask
    // below would be wrong for an empty vector, so this comes first.
    if (items.empty()) items.resize(kFirstQueueCapacity);
    const uint32_t mask = static_cast<uint32_t>(items.size()) - 1;
    // Growing one slot early keeps a full ring distinct from an empty one. With 4096 slots and
    // head at 0, tail stands at 4095 after 4095 pushes; the next push finds (4095 + 1) & 4095 == 0
    // == head and doubles the ring.
    if (((tail + 1) & mask) == head) Grow();
    items[tail] = c;
    // The mask is taken from the size again because Grow may just have changed it.
    tail = (tail + 1) & (static_cast<uint32_t>(items.size()) - 1);
  }
  // Call only after Empty() has answered false; there is no check here, and popping an empty ring
  // would move head past tail.
  int32_t Pop() {
    const int32_t c = items[head];
    head = (head + 1) & (static_cast<uint32_t>(items.size()) - 1);
    return c;
  }
  // Doubles the ring, the queued indices moved in order to its start.
  void Grow() {
    const uint32_t mask = static_cast<uint32_t>(items.size()) - 1;
    std::vector<int32_t> bigger(items.size() * 2);
    uint32_t n = 0;
    // Walks with the old mask, so a queue that wraps round the end of the old storage comes out
    // contiguous and still first in, first out, which the breadth-first order depends on.
    for (uint32_t i = head; i != tail; i = (i + 1) & mask) bigger[n++] = items[i];
    items.swap(bigger);
    head = 0;
    tail = n;
  }
};

CellQueue& Queue() {
  static CellQueue queue;
  return queue;
}

// ---- Paths ----

struct PlannedPath {
  std::vector<PathPoint> points;
  float length = 0.0f;

  void Add(float x, float y) {
    // The running length lets the potential walk compare itself with its limit without summing the
    // points again. A repeated point adds 0, which is how that walk notices a stall.
    if (!points.empty()) length += std::hypot(x - points.back().x, y - points.back().y);
    points.push_back({x, y, 100.0f});
  }
};

// Makes path 'index' (which exists) a straight, open path of 'points', its precision kept.
void StorePath(int32_t index, std::vector<PathPoint> points) {
  if (CPath* path = Path_Get(index)) path->Load(0, false, path->GetPrecision(), std::move(points));
}

// ---- Grid helpers ----

// The cell column or row of a room coordinate, toward zero like the integer division it is.
int64_t CellOf(int64_t coordinate, int32_t origin, int32_t size) {
  // The subtraction is done in 64 bits since the coordinate is already widened. PointCell calls
  // this only for points at or past the origin, where rounding toward zero is rounding down: with
  // origin 0 and size 32, coordinate 100 gives 3.
  return (coordinate - origin) / size;
}

int32_t Clamp64(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// The corners may come in any order. Low indices are only raised to 0 and high ones only lowered
// to the last cell, so a rectangle wholly past the right or bottom edge ends with low above high
// and the loops do nothing. With left 0 and width 32, x from 40 to 100 marks columns 1 to 3.
void MarkRectangle(CGrid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  // Without cells the upper clamp would be -1 and there is no storage to point into.
  if (g->hcells == 0 || g->vcells == 0) return;
  const int32_t i0 = Clamp64(CellOf(std::min(x1, x2), g->left, g->cellWidth), 0, INT32_MAX);
  const int32_t i1 = Clamp64(CellOf(std::max(x1, x2), g->left, g->cellWidth), INT32_MIN,
                             g->hcells - 1);
  const int32_t j0 = Clamp64(CellOf(std::min(y1, y2), g->top, g->cellHeight), 0, INT32_MAX);
  const int32_t j1 = Clamp64(CellOf(std::max(y1, y2), g->top, g->cellHeight), INT32_MIN,
                             g->vcells - 1);
  for (int32_t i = i0; i <= i1; ++i) {
    int32_t* column = g->cells.data() + static_cast<int64_t>(i) * g->vcells;
    for (int32_t j = j0; j <= j1; ++j) column[j] = value;
  }
}

// Whether the point lies in the grid's area; its cell when so.
bool PointCell(const CGrid& g, int32_t x, int32_t y, int32_t* col, int32_t* row) {
  const int64_t right = int64_t{g.left} + int64_t{g.cellWidth} * g.hcells;
  const int64_t bottom = int64_t{g.top} + int64_t{g.cellHeight} * g.vcells;
  // The left and top edges belong to the grid, the right and bottom ones do not. Ten columns of 32
  // from 0 accept x = 319 and refuse 320. A grid with no columns or no rows accepts no point, so
  // the search never divides by a zero row count.
  if (x < g.left || x >= right || y < g.top || y >= bottom) return false;
  *col = static_cast<int32_t>(CellOf(x, g.left, g.cellWidth));
  *row = static_cast<int32_t>(CellOf(y, g.top, g.cellHeight));
  return true;
}

// The eight neighbours, in the order the search and the backtrack name them.
enum Neighbour { kW, kE, kN, kS, kNW, kNE, kSW, kSE, kNeighbours };
// Both tables are indexed by Neighbour and must keep its order. South is row + 1 because y grows
// downwards.
constexpr int32_t kDCol[kNeighbours] = {-1, 1, 0, 0, -1, 1, -1, 1};
constexpr int32_t kDRow[kNeighbours] = {0, 0, -1, 1, -1, -1, 1, 1};

bool Inside(const CGrid& g, int32_t col, int32_t row) {
  return col >= 0 && col < g.hcells && row >= 0 && row < g.vcells;
}

// Labels cells from the start until the goal is popped; false when the queue runs dry.
bool Search(CGrid& g, int32_t start, int32_t goal, bool diagonal) {
  CellQueue& q = Queue();
  int32_t* cells = g.cells.data();
  const int32_t v = g.vcells;
  // The start gets 1, not 0, because 0 means free and the start would otherwise be entered again
  // from its neighbours.
  cells[start] = 1;
  q.Push(start);
  while (!q.Empty()) {
    const int32_t c = q.Pop();
    // The test is made on popping, when the goal already has its label. Cells still queued stay
    // behind, which is why FindRoute resets the queue before each search.
    if (c == goal) return true;
    const int32_t col = c / v, row = c % v;
    const int32_t label = cells[c] + 1;
    // All eight neighbours are judged before any is labelled. The straight visits below overwrite
    // the zeros, so testing the sides afterwards would find them taken and rule out every
    // diagonal.
    bool free[kNeighbours];
    for (int n = 0; n < kNeighbours; ++n) {
      const int32_t nc = col + kDCol[n], nr = row + kDRow[n];
      // Only 0 counts as free, so blocked cells and cells labelled earlier are both passed over.
      // The bounds test must come first, as it guards the index.
      free[n] = Inside(g, nc, nr) && cells[nc * v + nr] == 0;
    }
    // Labelling at the moment of pushing, not of popping, means a cell enters the queue at most
    // once per search.
    auto visit = [&](Neighbour n) {
      const int32_t at = (col + kDCol[n]) * v + row + kDRow[n];
      cells[at] = label;
      q.Push(at);
    };
    if (free[kW]) visit(kW);
    if (free[kE]) visit(kE);
    if (free[kN]) visit(kN);
    if (free[kS]) visit(kS);
    if (!diagonal) continue;
    // A diagonal needs both cells beside it free as well, so it is not entered past a blocked
    // corner. It gets the same label as a straight neighbour: one diagonal step counts as one
    // cell, not 1.41.
    if (free[kSW] && free[kS] && free[kW]) visit(kSW);
    if (free[kNW] && free[kN] && free[kW]) visit(kNW);
    if (free[kSE] && free[kS] && free[kE]) visit(kSE);
    if (free[kNE] && free[kN] && free[kE]) visit(kNE);
  }
  return false;
}

// The goal point, the centres of the cells back to the start's (not included), the start point,
// then reversed.
std::vector<PathPoint> Backtrack(const CGrid& g, int32_t start, int32_t goal, int32_t xs,
                                 int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
  // Straight neighbours come first, so where a straight and a diagonal cell carry the wanted label
  // the straight one is taken. Changing the order changes which of several equally short routes
  // comes back.
  constexpr Neighbour kOrder[kNeighbours] = {kW, kE, kN, kS, kSW, kSE, kNW, kNE};
  const int32_t v = g.vcells;
  const int neighbours = diagonal ? kNeighbours : 4;
  std::vector<PathPoint> points{{static_cast<float>(xg), static_cast<float>(yg), 100.0f}};
  int32_t c = goal;
  // Follows labels down by one each time: a goal labelled 4 leads to a 3, a 2 and then the start's
  // 1. When both points share a cell the loop does not run and the path is just the two points.
  while (c != start) {
    const int32_t col = c / v, row = c % v, want = g.cells[c] - 1;
    int32_t next = -1;
    for (int k = 0; k < neighbours && next < 0; ++k) {
      const int32_t nc = col + kDCol[kOrder[k]], nr = row + kDRow[kOrder[k]];
      if (Inside(g, nc, nr) && g.cells[nc * v + nr] == want) next = nc * v + nr;
    }
    if (next < 0) break;  // labels always lead back; stop rather than loop if they do not
    c = next;
    if (c == start) break;
    // The centre uses integer halves: with left 0 and width 32, column 2 gives 64 + 16 = 80.
    const int64_t cx = int64_t{g.left} + int64_t{c / v} * g.cellWidth + g.cellWidth / 2;
    const int64_t cy = int64_t{g.top} + int64_t{c % v} * g.cellHeight + g.cellHeight / 2;
    points.push_back({static_cast<float>(cx), static_cast<float>(cy), 100.0f});
  }
  points.push_back({static_cast<float>(xs), static_cast<float>(ys), 100.0f});
  std::reverse(points.begin(), points.end());
  return points;
}

// Blocked cells are negative and survive. A label left behind would act as a wall in the next
// search and show up in MPGrid_GetCell.
void ResetLabels(CGrid& g) {
  for (int32_t& cell : g.cells) {
    if (cell > 0) cell = 0;
  }
}

// ---- Planner helpers ----

bool IsFree(CInstance* self, float x, float y, int32_t target, bool checkAll) {
  // checkAll matters only for target -3, where it picks the test against every instance over the
  // one against solids. For any other target it is ignored.
  if (target == -3) {
    return checkAll ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
  }
  return !Command_PlaceMeeting(self, target, x, y);
}

// Exact comparison is enough because the final move passes the goal's own coordinates rather than
// a sum of steps.
bool AtGoal(const CInstance* self, float x, float y) { return self->x == x && self->y == y; }

float Distance(const CInstance* self, float x, float y) {
  return std::hypot(x - self->x, y - self->y);
}

// Turns towards (x, y) and moves there.
void MoveOnto(CInstance* self, float x, float y) {
  // The direction must be worked out before the position changes, since afterwards both points
  // would be the same.
  CInstance_SetDirection(self, MP_PointDirection(self->x, self->y, x, y));
  CInstance_SetPosition(self, x, y);
}

// One straight step: moves when the candidate is free; true when the goal was within the step.
bool LinearMove(CInstance* self, float x, float y, float step, int32_t target, bool checkAll) {
  const float d = Distance(self, x, y);
  float cx = x, cy = y;
  const bool within = d <= step;
  if (!within) {
    // Scales the way to the goal down to one step: from (0, 0) to (30, 40) the distance is 50, so
    // a step of 5 tries (3, 4). The distance is above the step here, so a positive step never
    // divides by 0.
    cx = self->x + (x - self->x) * step / d;
    cy = self->y + (y - self->y) * step / d;
  }
  if (IsFree(self, cx, cy, target, checkAll)) MoveOnto(self, cx, cy);
  // The answer speaks of distance only: it is true even when the goal's spot was taken and the
  // instance stayed put.
  return within;
}

// The direction search of the potential walk: the goal's direction, then ever wider turns
// either side; on failure, the turn on the spot when asked.
void PotentialSearch(CInstance* self, float x, float y, float step, int32_t target,
                     bool checkAll) {
  const PotentialSettings& s = Settings();
  const float g = MP_PointDirection(self->x, self->y, x, y);
  // With a rotation step of 10 the offsets run 0, 10, up to 170, the smaller turn always first and
  // g - a before g + a. The first success has already moved the instance, hence the immediate
  // return. The loop ends because MP_PotentialSettings keeps the step at 1 or more.
  for (float a = 0.0f; a < 180.0f; a += s.rotationStep) {
    if (MP_TryDirection(self, g - a, step, target, checkAll)) return;
    if (MP_TryDirection(self, g + a, step, target, checkAll)) return;
  }
  // Turning in place brings other directions within the maximum rotation, so a later call can
  // succeed where this one found no way.
  if (s.onSpot) CInstance_SetDirection(self, self->direction + s.maxRotation);
}

// Puts the instance back where a path planner found it.
class SavedPlace {
 public:
  // Restoring in the destructor covers every return of the planners, early ones included. Copying
  // is deleted so that the place is restored once.
  explicit SavedPlace(CInstance* self)
      : self_(self), x_(self->x), y_(self->y), direction_(self->direction) {}
  ~SavedPlace() {
    CInstance_SetPosition(self_, x_, y_);
    CInstance_SetDirection(self_, direction_);
  }
  SavedPlace(const SavedPlace&) = delete;
  SavedPlace& operator=(const SavedPlace&) = delete;
  float x() const { return x_; }
  float y() const { return y_; }

 private:
  CInstance* self_;
  float x_, y_, direction_;
};

void SetCell(int32_t index, int32_t i, int32_t j, int32_t value) {
  CGrid* g = MPGrid_Get(index);
  // The bounds are checked on column and row separately; a row past the end would otherwise land
  // in the next column's storage.
  if (g != nullptr && Inside(*g, i, j)) g->cells[static_cast<size_t>(i) * g->vcells + j] = value;
}

bool Finite(float a, float b, float c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

// ---- CGrid ----

CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
             int32_t cellHeight)
    : left(left), top(top), cellWidth(cellWidth), cellHeight(cellHeight), hcells(hcells),
      vcells(vcells), cells(static_cast<size_t>(int64_t{hcells} * vcells), 0),
      cellTotal(hcells * vcells) {}

void CGrid::ClearAll() { std::fill(cells.begin(), cells.end(), 0); }

void CGrid::AddInstance(CInstance* instance, bool precise) {
  // Shrinks the box slightly so that an edge lying on a cell border does not take the next cell.
  // With left 0 and width 32, a right edge of 64 gives column 1; with the compatibility option on,
  // the margin is 0 and it gives column 2.
  const float eps = Option_CollisionCompatibility ? 0.0f : 0.0001f;
  // The box edges are read just below, so they have to be brought up to date first.
  CInstance_RefreshBBox(instance);
  const float fl = static_cast<float>(left), ft = static_cast<float>(top);
  const float fw = static_cast<float>(cellWidth), fh = static_cast<float>(cellHeight);
  // Through double so a box far outside the grid clamps instead of overflowing the cast.
  auto cell = [](float v) { return std::trunc(static_cast<double>(v)); };
  const double i0 = std::max(0.0, cell((eps + instance->bboxLeft - fl) / fw));
  const double i1 = std::min(cell((instance->bboxRight - eps - fl) / fw), hcells - 1.0);
  const double j0 = std::max(0.0, cell((eps + instance->bboxTop - ft) / fh));
  const double j1 = std::min(cell((instance->bboxBottom - eps - ft) / fh), vcells - 1.0);
  // Written as a negation so that a NaN right or bottom edge also returns here, before the casts
  // to int. It also catches boxes beyond the grid and grids without cells.
  if (!(i0 <= i1 && j0 <= j1)) return;
  InstanceSpriteInfo sprite;
  const bool perPixel = precise || (instance->maskIndex < 0 &&
                                    Instance_LookUpSprite(instance->spriteIndex, &sprite) &&
                                    sprite.precise);
  for (int32_t i = static_cast<int32_t>(i0); i <= static_cast<int32_t>(i1); ++i) {
    for (int32_t j = static_cast<int32_t>(j0); j <= static_cast<int32_t>(j1); ++j) {
      int32_t& c = cells[static_cast<size_t>(int64_t{i} * vcells + j)];
      if (!perPixel) {
        c = -1;
        continue;
      }
      // A cell that is already blocked needs no shape test, which saves work when several
      // instances overlap.
      if (c < 0) continue;
      const float x1 = static_cast<float>(int64_t{left} + int64_t{i} * cellWidth);
      const float y1 = static_cast<float>(int64_t{top} + int64_t{j} * cellHeight);
      // The last pixel is inclusive, hence the - 1: with left 0 and width 32, column 1 is tested
      // from 32 to 63.
      const float x2 = static_cast<float>(int64_t{left} + int64_t{i + 1} * cellWidth - 1);
      const float y2 = static_cast<float>(int64_t{top} + int64_t{j + 1} * cellHeight - 1);
      if (CInstance_CollideRect(instance, x1, y1, x2, y2, precise)) c = -1;
    }
  }
}

bool CGrid::FindPath(int32_t path, int32_t xs, int32_t ys, int32_t xg, int32_t yg,
                     bool diagonal) {
  if (!Path_Exists(path)) return false;
  std::vector<PathPoint> points;
  if (!FindRoute(xs, ys, xg, yg, diagonal, &points)) return false;
  StorePath(path, std::move(points));
  return true;
}

bool CGrid::FindRoute(int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal,
                      std::vector<PathPoint>* points) {
  // An earlier search that reached its goal left cells queued; they would be expanded as part of
  // this one.
  Queue().Reset();
  int32_t sc, sr, gc, gr;
  if (!PointCell(*this, xs, ys, &sc, &sr) || !PointCell(*this, xg, yg, &gc, &gr)) return false;
  const int32_t start = sc * vcells + sr, goal = gc * vcells + gr;
  if (cells[start] < 0 || cells[goal] < 0) return false;
  const bool found = Search(*this, start, goal, diagonal);
  // Has to run before ResetLabels, since the labels are the only record of the way back.
  if (found) *points = Backtrack(*this, start, goal, xs, ys, xg, yg, diagonal);
  // Reached after success and failure alike. The returns above come before any label is written,
  // so they need no reset.
  ResetLabels(*this);
  return found;
}

// ---- Grid table ----

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells,
                      int32_t cellWidth, int32_t cellHeight) {
  if (cellWidth < 1 || cellHeight < 1 || hcells < 0 || vcells < 0) return -1;
  // The product is formed in 64 bits before anything is allocated. The limit also keeps every cell
  // index and the grid's 32-bit total in range.
  if (int64_t{hcells} * vcells > kMaxGridCells) return -1;
  auto grid = std::make_unique<CGrid>(left, top, hcells, vcells, cellWidth, cellHeight);
  auto& grids = Grids();
  // The first empty slot is reused, so an index kept after its grid was destroyed can later name a
  // different grid.
  for (size_t i = 0; i < grids.size(); ++i) {
    if (grids[i] == nullptr) {
      grids[i] = std::move(grid);
      return static_cast<int32_t>(i);
    }
  }
  grids.push_back(std::move(grid));
  return static_cast<int32_t>(grids.size()) - 1;
}

CGrid* MPGrid_Get(int32_t index) {
  auto& grids = Grids();
  if (index < 0 || static_cast<size_t>(index) >= grids.size()) return nullptr;
  // The table keeps ownership. The pointer survives growth of the table, which moves only the
  // owning pointers, but not MPGrid_Destroy or MPGrid_FreeAll.
  return grids[static_cast<size_t>(index)].get();
}

void MPGrid_Destroy(int32_t index) {
  if (MPGrid_Get(index) != nullptr) Grids()[static_cast<size_t>(index)].reset();
}

void MPGrid_ClearAll(int32_t index) {
  if (CGrid* g = MPGrid_Get(index)) g->ClearAll();
}

void MPGrid_AddCell(int32_t index, int32_t i, int32_t j) { SetCell(index, i, j, -1); }
void MPGrid_ClearCell(int32_t index, int32_t i, int32_t j) { SetCell(index, i, j, 0); }

// A bad index or a cell outside the grid gives -1, the same value as a blocked cell, so callers
// can treat the outside as wall.
int32_t MPGrid_GetCell(int32_t index, int32_t i, int32_t j) {
  const CGrid* g = MPGrid_Get(index);
  if (g == nullptr || !Inside(*g, i, j)) return -1;
  return g->cells[static_cast<size_t>(i) * g->vcells + j];
}

void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MPGrid_Get(index)) MarkRectangle(g, x1, y1, x2, y2, -1);
}

void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (CGrid* g = MPGrid_Get(index)) MarkRectangle(g, x1, y1, x2, y2, 0);
}

void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise) {
  CGrid* g = MPGrid_Get(index);
  if (g != nullptr && instance != nullptr) g->AddInstance(instance, precise);
}

bool MPGrid_Path(int32_t index, int32_t path, int32_t xstart, int32_t ystart, int32_t xgoal,
                 int32_t ygoal, bool diagonal) {
  CGrid* g = MPGrid_Get(index);
  return g != nullptr && g->FindPath(path, xstart, ystart, xgoal, ygoal, diagonal);
}

void MPGrid_Draw(int32_t index) {
  const CGrid* g = MPGrid_Get(index);
  if (g == nullptr) return;
  for (int32_t i = 0; i < g->hcells; ++i) {
    for (int32_t j = 0; j < g->vcells; ++j) {
      const uint32_t c =
          g->cells[static_cast<size_t>(i) * g->vcells + j] < 0 ? kBlockedColour : kFreeColour;
      const float x1 = static_cast<float>(int64_t{g->left} + int64_t{g->cellWidth} * i);
      const float y1 = static_cast<float>(int64_t{g->top} + int64_t{g->cellHeight} * j);
      Draw_RectangleColour(x1, y1, x1 + static_cast<float>(g->cellWidth),
                           y1 + static_cast<float>(g->cellHeight), c, c, c, c, 0);
    }
  }
}

void MPGrid_ToDsGrid(int32_t index, int32_t dsGrid) {
  const CGrid* g = MPGrid_Get(index);
  int32_t used = 0;
  CDS_Grid** pool = DsGridPool_Get(&used);
  CDS_Grid* ds = (pool != nullptr && dsGrid >= 0 && dsGrid < used) ? pool[dsGrid] : nullptr;
  if (g == nullptr || ds == nullptr) {
    ReportError("Invalid source or destination grid");
    return;
  }
  // Checked before the first store, so a mismatch leaves the destination as it was.
  if (ds->Width() != g->hcells || ds->Height() != g->vcells) {
    ReportError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    return;
  }
  for (int32_t j = 0; j < g->vcells; ++j) {
    for (int32_t i = 0; i < g->hcells; ++i) {
      RValue v;
      RValue_SetReal(&v, g->cells[static_cast<size_t>(i) * g->vcells + j]);
      ds->Store(ds->Cell(i, j), &v);
    }
  }
}

int32_t MPGrid_Count() {
  int32_t n = 0;
  for (const auto& g : Grids()) n += g != nullptr ? 1 : 0;
  return n;
}

void MPGrid_FreeAll() {
  // Swapping with an empty temporary releases the storage, which clear() would not have to do. The
  // statics stay usable, so a grid can be created again afterwards.
  std::vector<std::unique_ptr<CGrid>>().swap(Grids());
  CellQueue& q = Queue();
  std::vector<int32_t>().swap(q.items);
  // The old positions point into storage that is gone, so they must go back to 0 with it.
  q.Reset();
}

// ---- Planners ----

const PotentialSettings& MP_GetPotentialSettings() { return Settings(); }

float MP_PointDirection(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  // Handles vertical directions exactly: straight down is 270, straight up 90, and equal points
  // give 0.
  if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
  const float a = std::atan2(dy, dx) * 180.0f / kPi;
  // atan2 measures clockwise here because y grows downwards, so the sign is flipped. From (0, 0)
  // to (1, -1) it gives -45, returned as 45; to (1, 1) it gives 45, returned as 315.
  return a <= 0.0f ? -a : 360.0f - a;
}

bool MP_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll) {
  if (AtGoal(self, x, y)) return true;
  return LinearMove(self, x, y, step, target, checkAll);
}

bool MP_LinearPath(CInstance* self, int32_t path, float x, float y, float step, int32_t target,
                   bool checkAll) {
  // !(step > 0) refuses NaN as well as 0 and negative steps.
  if (!Path_Exists(path) || !(step > 0.0f) || !Finite(x, y, step)) return false;
  SavedPlace saved(self);
  PlannedPath planned;
  planned.Add(self->x, self->y);
  while (!AtGoal(self, x, y)) {
    const float px = self->x, py = self->y;
    if (LinearMove(self, x, y, step, target, checkAll)) break;
    // A straight step that did not move will fail the same way next time, so the walk ends at
    // once. What was built up to there is still written to the path.
    if ((self->x == px && self->y == py) || planned.points.size() >= kMaxPlannedPoints) {
      StorePath(path, std::move(planned.points));
      return false;
    }
    planned.Add(self->x, self->y);
  }
  planned.Add(x, y);
  StorePath(path, std::move(planned.points));
  return true;
}

void MP_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot) {
  PotentialSettings& s = Settings();
  // Written as "not at least 1" so a NaN becomes 1 too.
  s.maxRotation = !(maxrot >= 1.0f) ? 1.0f : maxrot;
  // The lower bound matters beyond taste: PotentialSearch adds this value until it reaches 180, so
  // 0 would loop forever.
  s.rotationStep = !(rotstep >= 1.0f) ? 1.0f : rotstep;
  s.ahead = !(ahead >= 1.0f) ? 1.0f : ahead;
  s.onSpot = onspot;
}

bool MP_TryDirection(CInstance* self, float direction, float step, int32_t target,
                     bool checkAll) {
  const PotentialSettings& s = Settings();
  float h = direction, current = self->direction;
  // A NaN would slip through the rotation test below, because every comparison with it is false.
  if (!std::isfinite(h) || !std::isfinite(current)) return false;
  h = std::fmod(h, 360.0f);
  if (h <= 0.0f) h += 360.0f;
  if (h >= 360.0f) h -= 360.0f;
  current = std::fmod(current, 360.0f);
  if (current < 0.0f) current += 360.0f;
  float diff = std::fabs(current - h);
  // Takes the shorter way round: facing 350 and wanting 10, the raw difference of 340 becomes 20,
  // within the default maximum of 30.
  if (diff > 180.0f) diff = 360.0f - diff;
  if (diff > s.maxRotation) return false;
  const float r = direction * kPi / 180.0f;
  const float c = std::cos(r), sn = std::sin(r);
  // Looks further than it moves: a step of 4 with ahead 3 tests the point 12 away, then the one 4
  // away. Both must pass before anything is changed. The sine is subtracted because y grows
  // downwards.
  if (!IsFree(self, self->x + c * step * s.ahead, self->y - sn * step * s.ahead, target,
              checkAll)) {
    return false;
  }
  const float nx = self->x + c * step, ny = self->y - sn * step;
  if (!IsFree(self, nx, ny, target, checkAll)) return false;
  CInstance_SetDirection(self, direction);
  CInstance_SetPosition(self, nx, ny);
  return true;
}

bool MP_PotentialStep(CInstance* self, float x, float y, float step, int32_t target,
                      bool checkAll) {
  if (AtGoal(self, x, y)) return true;
  // Within one step the rotation limit and look-ahead are skipped and the goal is tried directly;
  // the answer is true even if its spot is taken.
  if (step >= Distance(self, x, y)) {
    if (IsFree(self, x, y, target, checkAll)) MoveOnto(self, x, y);
    return true;
  }
  PotentialSearch(self, x, y, step, target, checkAll);
  return false;
}

bool MP_PotentialPath(CInstance* self, int32_t path, float x, float y, float step, float factor,
                      int32_t target, bool checkAll) {
  if (!Path_Exists(path) || !(factor >= 1.0f) || !(step > 0.0f) || !Finite(x, y, step)) {
    return false;
  }
  SavedPlace saved(self);
  // Measured before the walk starts: a distance of 200 with factor 4 allows a path of 800.
  const float limit = Distance(self, x, y) * factor;
  PlannedPath planned;
  planned.Add(self->x, self->y);
  bool reached = false;
  int32_t stalls = 0;
  float previous = planned.length;
  for (;;) {
    if (AtGoal(self, x, y)) {
      reached = true;
      break;
    }
    if (step >= Distance(self, x, y)) {
      if (IsFree(self, x, y, target, checkAll)) MoveOnto(self, x, y);
      reached = true;
      break;
    }
    PotentialSearch(self, x, y, step, target, checkAll);
    planned.Add(self->x, self->y);
    if (planned.length > limit || planned.points.size() >= kMaxPlannedPoints) break;
    // An unchanged length means the instance at best turned on the spot. That may open a way next
    // round, so the walk goes on until the stalls in a row exceed kMaxStalls.
    if (planned.length == previous) {
      if (++stalls > kMaxStalls) break;
    } else {
      stalls = 0;
    }
    previous = planned.length;
  }
  if (reached) planned.Add(x, y);
  // Runs on success and failure alike, so the path's former points are replaced even when the
  // answer is false.
  StorePath(path, std::move(planned.points));
  return reached;
}
