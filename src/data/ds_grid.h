// The script's ds_grid: a width x height block of script values, cell (x, y) at x + y * width
// (rows of constant y are contiguous). A grid whose width or height is 0 or below has no block;
// every operation clips areas to the grid, so nothing reads or writes outside the block.
// Cell arithmetic adds numbers and joins texts; region and disk operations scan x outer and
// y inner, both ascending, which decides ties among equal extremes and search hits.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_handles.h"
#include "value/rvalue.h"

// Cell arithmetic operations.
constexpr int32_t kDsGridOpSet = 1;
constexpr int32_t kDsGridOpAdd = 2;
constexpr int32_t kDsGridOpMultiply = 3;

// Longest text that joining two cells gives, in bytes.
constexpr int32_t kDsGridJoinLimit = 1023;

class CDS_Grid {
 public:
  CDS_Grid() = default;
  ~CDS_Grid() { Free(); }
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  // The cell at (x, y), or null outside the grid.
  RValue* Cell(int32_t x, int32_t y) {
    if (m_pCells == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
    return &m_pCells[static_cast<int64_t>(y) * m_width + x];
  }
  const RValue* Cell(int32_t x, int32_t y) const { return const_cast<CDS_Grid*>(this)->Cell(x, y); }
  // The collector proxy, null until the grid first holds an array, struct or accessor.
  DS_GCProxy* Proxy() const { return m_pProxy; }

  // ---- Size ----
  // Releases every cell and makes a block of w x h real 0 cells; w or h 0 or below leaves no
  // block and keeps the dimensions as given. False when the block cannot be had (more than
  // kDsMaxValues cells, or no memory): the grid is then empty with size 0 x 0.
  bool SetSize(int32_t w, int32_t h);
  // New size keeping the overlapping cells; the cut cells are released. False (grid unchanged)
  // when the new block cannot be had.
  bool Resize(int32_t w, int32_t h);
  // Stores a copy of 'value' in every cell.
  void Clear(const RValue* value);
  // Releases every cell, frees the block, size 0 x 0, detaches the proxy.
  void Free();
  // Becomes a copy of 'source' (size, cells); a copy of itself changes nothing.
  bool Copy(const CDS_Grid* source);

  // Stores a copy of 'value' in 'cell' (one of this grid's), the proxy made first when the
  // value is collectable; the proxy holds the copy.
  void Store(RValue* cell, const RValue* value) {
    DsProxy_Ensure(&m_pProxy, Ds_NeedsProxy(value->kind), kDsKindGrid, this,
                   DsVisitValuesOf<CDS_Grid>);
    Ds_StoreValue(cell, value, m_pProxy);
  }

  // ---- Cell arithmetic ----
  // One operation on 'cell' (of this grid) with 'operand'.
  void CellOp(int32_t op, RValue* cell, const RValue* operand);
  // CellOp on (x, y); outside the grid prints the out-of-bounds line naming 'handle' instead.
  void OpCell(int32_t op, int32_t handle, int32_t x, int32_t y, const RValue* value);
  // CellOp on every cell of the region (corners in any order, clipped to the grid).
  void OpRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  // CellOp on every cell whose centre lies within r of (cx, cy).
  void OpDisk(int32_t op, double cx, double cy, double r, const RValue* value);
  // CellOp of each cell of the source region onto this grid from (xpos, ypos); safe when the
  // source is this grid (overlapping cells are read before they are written).
  void OpGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t xpos, int32_t ypos);

  // ---- Statistics (the result is a script value the caller prepared) ----
  // Sum of every cell, each read as a numeric argument (others are reported); real.
  void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Mean of the real cells only; 0 when there are none.
  void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Largest / smallest cell, the first in scan order among equals; result untouched for an
  // empty area. With 'runtimeChecks', a string compared with a non-string prints one warning.
  void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool runtimeChecks = true);
  void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool runtimeChecks = true);
  // The same over a disk; the sum takes real cells only.
  void GetDiskSum(RValue* result, double cx, double cy, double r);
  void GetDiskMean(RValue* result, double cx, double cy, double r);
  void GetDiskMax(RValue* result, double cx, double cy, double r, bool runtimeChecks = true);
  void GetDiskMin(RValue* result, double cx, double cy, double r, bool runtimeChecks = true);

  // ---- Searches: the first cell in scan order equal to 'value' ----
  // Real 1 when found, else real 0.
  void ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  // That cell's x / y as a real, -1 when nothing matches.
  void ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void ValueDiskExists(RValue* result, double cx, double cy, double r, const RValue* value);
  void ValueDiskX(RValue* result, double cx, double cy, double r, const RValue* value);
  void ValueDiskY(RValue* result, double cx, double cy, double r, const RValue* value);

  // ---- Reordering ----
  // 8 x width x height random swaps of two cells, drawn from the script random generator.
  void Shuffle();
  // Reorders whole rows by the cells of 'column' (direction +1 ascending, -1 descending); a
  // column outside the grid changes nothing.
  void SortByColumn(int32_t column, int32_t direction);

  // ---- Collector ----
  // Calls 'visit' on every cell.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text, bool legacy);  // false: refused, contents kept

 private:
  bool HasBlock() const { return m_pCells != nullptr; }
  void ReleaseCells();
  template <typename Visit>
  bool ForRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit&& visit);
  template <typename Visit>
  bool ForDisk(double cx, double cy, double r, Visit&& visit);
  template <typename ForArea>
  bool FindValue(ForArea&& forArea, const RValue* value, int32_t* foundX, int32_t* foundY);
  template <typename ForArea>
  void Extreme(RValue* result, bool findMax, ForArea&& forArea, bool runtimeChecks, const char* warning);

  RValue* m_pCells = nullptr;
  int32_t m_width = 0;
  int32_t m_height = 0;
  DS_GCProxy* m_pProxy = nullptr;
};
