// Motion planning: grids of free and blocked cells searched breadth-first, and the two step-wise
// planners (straight steps that stop at obstacles; a potential-field walk that turns around
// them). A grid cell is 0 when free and negative when blocked; positive values are distance
// labels that exist only inside a search, which resets them before it returns. Grids are named
// by their slot in one table and live until destroyed or shut-down. Planned paths are written
// into path resources as straight, open paths. Main thread only; a search is not re-entrant.
#pragma once

#include <cstdint>
#include <vector>

#include "instance/path.h"

class CInstance;

// A grid: H columns by V rows of cells, stored column by column (cell (i, j) at i * V + j).
class CGrid {
 public:
  CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
        int32_t cellHeight);
  virtual ~CGrid() = default;

  // Every cell free.
  void ClearAll();
  // Blocks the cells the instance's box covers; with 'precise' (or a precise sprite and no
  // mask) only those whose rectangle the instance's shape meets.
  void AddInstance(CInstance* instance, bool precise);
  // Breadth-first search from the start point's cell to the goal point's; on success the path
  // becomes start point, centres of the cells between, goal point. False (path untouched) when
  // either point is outside the grid or on a blocked cell, or no route exists.
  bool FindPath(int32_t path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
  // The same search with the route's points put in 'points' (untouched on failure).
  bool FindRoute(int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal,
                 std::vector<PathPoint>* points);

  int32_t left, top;
  int32_t cellWidth, cellHeight;  // at least 1
  int32_t hcells, vcells;         // at least 0
  std::vector<int32_t> cells;
  int32_t cellTotal;
};

// Grid sizes past this many cells are refused (the cell block would not be addressable).
constexpr int64_t kMaxGridCells = int64_t{1} << 26;

// ---- Grid table (a bad index does nothing, answers false, or -1 for MPGrid_GetCell) ----
// The new grid's index; -1 (nothing made) when a cell size is below 1, a count negative or the
// cell total beyond kMaxGridCells.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells,
                      int32_t cellWidth, int32_t cellHeight);
void MPGrid_Destroy(int32_t index);
// The grid of 'index', or null.
CGrid* MPGrid_Get(int32_t index);
void MPGrid_ClearAll(int32_t index);
void MPGrid_AddCell(int32_t index, int32_t i, int32_t j);
void MPGrid_ClearCell(int32_t index, int32_t i, int32_t j);
int32_t MPGrid_GetCell(int32_t index, int32_t i, int32_t j);
// The cells the room rectangle of the two corners covers (divisions toward zero, then clamped).
void MPGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_AddInstance(int32_t index, CInstance* instance, bool precise);
bool MPGrid_Path(int32_t index, int32_t path, int32_t xstart, int32_t ystart, int32_t xgoal,
                 int32_t ygoal, bool diagonal);
// One filled rectangle per cell: red blocked, dark green free.
void MPGrid_Draw(int32_t index);
// Copies the cells into a ds_grid of the same size as reals; reports a bad grid or a size
// mismatch.
void MPGrid_ToDsGrid(int32_t index, int32_t dsGrid);
// Number of existing grids.
int32_t MPGrid_Count();
// Deletes every grid and frees the table and the search queue (shut-down).
void MPGrid_FreeAll();

// ---- Planners (self moves; target -3 tests solids, or every instance with 'checkAll'; any
// other target tests that object or instance) ----
struct PotentialSettings {
  float maxRotation = 30.0f;
  float rotationStep = 10.0f;
  float ahead = 3.0f;
  bool onSpot = true;
};
// The potential planner's settings in force.
const PotentialSettings& MP_GetPotentialSettings();

// Degrees counter-clockwise (y grows downwards) from the first point to the second; 0 for the
// same point.
float MP_PointDirection(float x1, float y1, float x2, float y2);
// One step towards (x, y) when the next position is free; true once the goal is within a step.
bool MP_LinearStep(CInstance* self, float x, float y, float step, int32_t target, bool checkAll);
// The straight-step route to (x, y) into the path; the instance ends where it started.
bool MP_LinearPath(CInstance* self, int32_t path, float x, float y, float step, int32_t target,
                   bool checkAll);
// Each value below 1 is raised to 1.
void MP_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot);
// One step of the potential walk; true when the goal is reached (or within a step).
bool MP_PotentialStep(CInstance* self, float x, float y, float step, int32_t target,
                      bool checkAll);
// The potential walk into the path, given up once longer than distance × factor; the instance
// ends where it started, the path keeps what was built.
bool MP_PotentialPath(CInstance* self, int32_t path, float x, float y, float step, float factor,
                      int32_t target, bool checkAll);
// Moves self one step in 'direction' when both it and the look-ahead point are free and the
// turn is within the maximum rotation.
bool MP_TryDirection(CInstance* self, float direction, float step, int32_t target,
                     bool checkAll);
