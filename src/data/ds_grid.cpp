// The grid container: sizing, cell arithmetic over cells, regions and disks, region statistics
// and searches, copies between grids, shuffling and sorting rows. Areas are clipped to the grid
// before any cell is touched, and a width x height product is checked before it is allocated.
#include "data/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/ds_container_store.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "value/value_compare.h"
#include "vm/arguments.h"

namespace {

// An inclusive index range; empty when lo > hi.
struct Span {
  int32_t lo;
  int32_t hi;
};

// The region rule along one axis: corners in either order, clipped to 0..size-1.
Span RegionSpan(int32_t a, int32_t b, int32_t size) {
  // Corners 5 and -2 on a size of 4 give 0..3. Corners 6 and 8 give lo 6 and hi 3, an empty span
  // that the loops skip.
  return {std::max(0, std::min(a, b)), std::min(size - 1, std::max(a, b))};
}

// The disk rule along one axis: floor(c - r) .. ceil(c + r), clipped to 0..size-1. NaN or
// infinite bounds clip like any other number; a NaN bound gives an empty span.
Span DiskSpan(double c, double r, int32_t size) {
  // A centre of 2.5 with radius 1 gives floor(1.5) = 1 to ceil(3.5) = 4. The span may be too wide;
  // ForDisk tests each cell's distance.
  double lo = std::floor(c - r);
  double hi = std::ceil(c + r);
  // Written as a negation so that a NaN bound, for which each comparison is false, also takes the
  // empty exit.
  if (!(lo <= hi) || size <= 0) return {0, -1};
  // Clipping happens while the bounds are still doubles, because converting an infinite or huge
  // double to int32_t is undefined.
  lo = std::max(lo, 0.0);
  hi = std::min(hi, static_cast<double>(size - 1));
  if (lo > hi) return {0, -1};
  return {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
}

bool IsString(const RValue* v) { return v->Kind() == kKindString; }

// A cell read as a real for the arithmetic: reals as they are, anything else converted.
double CellReal(const RValue* v) { return v->Kind() == kKindReal ? v->val : RValueToReal(v); }

// Byte 'i' of the text 'a' followed by 'b'.
char JoinedByte(const char* a, int32_t lengthA, const char* b, int32_t i) {
  return i < lengthA ? a[i] : b[i - lengthA];
}

// The text of a string value ("" for a null record) and its length.
const char* StringText(const RValue* v, int32_t* length) {
  // The returned text still belongs to the value, so it may be read only until that value is
  // released.
  const RefString* s = v->pRefString;
  if (s == nullptr || s->text == nullptr) {
    *length = 0;
    return "";
  }
  *length = static_cast<int32_t>(std::strlen(s->text));
  return s->text;
}

// Orders row numbers by a comparator with a bottom-up merge sort. The comparator need not be a
// consistent order (mixed kinds are not): every index stays inside the arrays whatever it says.
template <typename Less>
void MergeSortRows(int32_t* rows, int32_t* scratch, int32_t n, Less&& before) {
  // Each pass merges neighbouring sorted runs of 'width' rows into scratch and copies them back: 5
  // rows take passes of width 1, 2 and 4. The 64-bit counters keep the doubling from overflowing
  // near INT32_MAX.
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      // Clamping to n handles the short tail: with n = 5, width 2 and lo = 4, mid and hi are both
      // 5 and the lone row is just copied.
      const int64_t mid = std::min<int64_t>(lo + width, n);
      const int64_t hi = std::min<int64_t>(lo + 2 * width, n);
      // The right run wins only when its row is strictly before the left one, so rows that compare
      // equal keep their order.
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(rows[j], rows[i]) ? rows[j++] : rows[i++];
      while (i < mid) scratch[k++] = rows[i++];
      while (j < hi) scratch[k++] = rows[j++];
    }
    std::memcpy(rows, scratch, sizeof(int32_t) * static_cast<size_t>(n));
  }
}

}  // namespace

// ---- Cells and size ----

void CDS_Grid::ReleaseCells() {
  // Releases the values only. The block and its size stay behind, so a caller must free or replace
  // the block before the cells are read again.
  if (!HasBlock()) return;
  const int64_t count = static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < count; ++i) RValue_Free(&m_pCells[i]);
}

bool CDS_Grid::SetSize(int32_t w, int32_t h) {
  // The old contents go before the new block is requested, so unlike Resize a failure here loses
  // them and leaves a 0 x 0 grid.
  ReleaseCells();
  DsFreeValues(m_pCells);
  m_pCells = nullptr;
  // A size without cells is kept as given and counts as success: 0 x 5 stays 0 x 5, with no block.
  if (w <= 0 || h <= 0) {
    m_width = w;
    m_height = h;
    return true;
  }
  m_pCells = DsAllocValues(static_cast<int64_t>(w) * h);
  if (m_pCells == nullptr) {
    m_width = 0;
    m_height = 0;
    return false;
  }
  m_width = w;
  m_height = h;
  return true;
}

bool CDS_Grid::Resize(int32_t w, int32_t h) {
  RValue* fresh = nullptr;
  if (w > 0 && h > 0) {
    // The new block is obtained before the old one is touched, so a failure returns with the grid
    // unchanged.
    fresh = DsAllocValues(static_cast<int64_t>(w) * h);
    if (fresh == nullptr) return false;
  }
  // The overlap moves over as it is (same holder); every other old cell is released.
  const int32_t keepW = fresh != nullptr ? std::min(m_width, w) : 0;
  // With no new block both limits are 0, which sends each old cell to the release branch.
  const int32_t keepH = fresh != nullptr ? std::min(m_height, h) : 0;
  if (HasBlock()) {
    for (int32_t y = 0; y < m_height; ++y) {
      for (int32_t x = 0; x < m_width; ++x) {
        RValue* old = &m_pCells[static_cast<int64_t>(y) * m_width + x];
        if (x < keepW && y < keepH) {
          // The row stride changes with the width: going from 4 to 3 columns, cell (2,1) moves
          // from index 6 to index 5. The new block now carries the value, so the old slot must not
          // be released.
          fresh[static_cast<int64_t>(y) * w + x] = *old;
        } else {
          RValue_Free(old);
        }
      }
    }
    // Frees memory only; by now each old value has either moved or been released.
    DsFreeValues(m_pCells);
  }
  m_pCells = fresh;
  m_width = w;
  m_height = h;
  return true;
}

void CDS_Grid::Clear(const RValue* value) {
  if (!HasBlock()) return;
  const int64_t count = static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < count; ++i) Store(&m_pCells[i], value);
}

void CDS_Grid::Free() {
  ReleaseCells();
  DsFreeValues(m_pCells);
  m_pCells = nullptr;
  m_width = 0;
  m_height = 0;
  // Detaching comes last, after the cells are released. SetSize and Resize leave the proxy
  // attached.
  DsProxy_Detach(&m_pProxy);
}

bool CDS_Grid::Copy(const CDS_Grid* source) {
  // Copying a grid onto itself succeeds at once; going on would let SetSize release the very cells
  // to be read. A null source fails.
  if (source == this || source == nullptr) return source == this;
  if (!SetSize(source->m_width, source->m_height)) return false;
  // The proxy is settled before the first Store, following whether the source has one.
  DsProxy_Ensure(&m_pProxy, source->m_pProxy != nullptr, kDsKindGrid, this, DsVisitValuesOf<CDS_Grid>);
  if (!HasBlock()) return true;
  const int64_t count = static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < count; ++i) Store(&m_pCells[i], &source->m_pCells[i]);
  return true;
}

// ---- Cell arithmetic ----

void CDS_Grid::CellOp(int32_t op, RValue* cell, const RValue* operand) {
  // Both kinds are read before the cell changes and choose the result: "ab" plus "cd" joins to
  // "abcd", 2 plus 3 gives a real 5, and 2 plus "x" is replaced by "x".
  const uint32_t cellKind = cell->Kind();
  const uint32_t operandKind = operand->Kind();
  if (op == kDsGridOpSet) {
    Store(cell, operand);
  } else if (op == kDsGridOpAdd) {
    if (cellKind == kKindString && operandKind == kKindString) {
      int32_t lengthA = 0, lengthB = 0;
      const char* a = StringText(cell, &lengthA);
      const char* b = StringText(operand, &lengthB);
      int64_t length = static_cast<int64_t>(lengthA) + lengthB;
      // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
      // one byte before the limit, the cut steps back by one and drops that character whole.
      if (length > kDsGridJoinLimit) {
        // Cut at the limit, backing off to the start of a character split by the cut.
        length = kDsGridJoinLimit;
        while (length > 0 && (JoinedByte(a, lengthA, b, static_cast<int32_t>(length)) & 0xC0) == 0x80) --length;
      }
      // No terminator is written, so the length has to be passed to RefString_Create.
      char joined[kDsGridJoinLimit + 1];
      // When the first text alone fills the limit, fromA equals length and nothing is taken from
      // the second.
      const int32_t fromA = static_cast<int32_t>(std::min<int64_t>(lengthA, length));
      std::memcpy(joined, a, static_cast<size_t>(fromA));
      std::memcpy(joined + fromA, b, static_cast<size_t>(length - fromA));
      RefString* text = RefString_Create(joined, static_cast<int32_t>(length));
      // The new text is created before the cell is released, so a failed creation leaves the old
      // string in place.
      if (text == nullptr) return;
      RValue_Free(cell);
      cell->pRefString = text;
      cell->kind = kKindString;
    } else if (cellKind != kKindString && operandKind != kKindString && cellKind != kKindObject &&
               operandKind != kKindObject) {
      // Computed before the release because the operand can be the cell itself when a grid is
      // added onto itself. Whatever numeric kinds went in, the cell ends up real.
      const double sum = CellReal(cell) + CellReal(operand);
      RValue_Free(cell);
      RValue_SetReal(cell, sum);
    } else {
      Store(cell, operand);
    }
  } else if (op == kDsGridOpMultiply) {
    // A string on either side leaves the cell as it was, whereas adding mixed kinds replaces it.
    if (cellKind == kKindString || operandKind == kKindString) return;
    const double product = CellReal(cell) * CellReal(operand);
    RValue_Free(cell);
    RValue_SetReal(cell, product);
  }
}

void CDS_Grid::OpCell(int32_t op, int32_t handle, int32_t x, int32_t y, const RValue* value) {
  // A single cell outside the grid is reported, while the region and disk operations clip
  // silently. The handle serves only the message.
  RValue* cell = Cell(x, y);
  if (cell == nullptr) {
    g_pOutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y,
                             m_width, m_height);
    return;
  }
  CellOp(op, cell, value);
}

template <typename Visit>
bool CDS_Grid::ForRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit&& visit) {
  // Walks the clipped region until a visitor returns true, and returns whether one did. Without a
  // block nothing is visited and the result is false.
  if (!HasBlock()) return false;
  const Span xs = RegionSpan(x1, x2, m_width);
  const Span ys = RegionSpan(y1, y2, m_height);
  // x is the outer loop, which decides the first match of a search: with hits at (2,0) and (1,3),
  // (1,3) is found first.
  for (int32_t x = xs.lo; x <= xs.hi; ++x) {
    for (int32_t y = ys.lo; y <= ys.hi; ++y) {
      if (visit(x, y, &m_pCells[static_cast<int64_t>(y) * m_width + x])) return true;
    }
  }
  return false;
}

template <typename Visit>
bool CDS_Grid::ForDisk(double cx, double cy, double r, Visit&& visit) {
  if (!HasBlock()) return false;
  const Span xs = DiskSpan(cx, r, m_width);
  const Span ys = DiskSpan(cy, r, m_height);
  const double r2 = r * r;
  for (int32_t x = xs.lo; x <= xs.hi; ++x) {
    for (int32_t y = ys.lo; y <= ys.hi; ++y) {
      const double dx = x - cx;
      const double dy = y - cy;
      // The edge belongs to the disk: centre (2,2) with radius 1 takes the centre and its four
      // direct neighbours, while (1,1) has a squared distance of 2 and is skipped. The negated
      // test skips NaN distances too.
      if (!(dx * dx + dy * dy <= r2)) continue;
      if (visit(x, y, &m_pCells[static_cast<int64_t>(y) * m_width + x])) return true;
    }
  }
  return false;
}

void CDS_Grid::OpRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  // The visitor returns false throughout, so the walk covers the whole region.
  ForRegion(x1, y1, x2, y2, [&](int32_t, int32_t, RValue* cell) {
    CellOp(op, cell, value);
    return false;
  });
}

void CDS_Grid::OpDisk(int32_t op, double cx, double cy, double r, const RValue* value) {
  ForDisk(cx, cy, r, [&](int32_t, int32_t, RValue* cell) {
    CellOp(op, cell, value);
    return false;
  });
}

void CDS_Grid::OpGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xpos, int32_t ypos) {
  if (source == nullptr || !source->HasBlock() || !HasBlock()) return;
  // As in Copy, the proxy is settled before values from the source enter this grid.
  DsProxy_Ensure(&m_pProxy, source->m_pProxy != nullptr, kDsKindGrid, this, DsVisitValuesOf<CDS_Grid>);
  // 64-bit corners: a far-off position cannot overflow the clipping below.
  int64_t sx1 = std::max(0, std::min(x1, x2));
  // Clipping a source corner does not shift the target: with x1 = -3 and xpos = 4, source column 0
  // lands on column 4.
  int64_t sx2 = std::min(source->m_width - 1, std::max(x1, x2));
  int64_t sy1 = std::max(0, std::min(y1, y2));
  int64_t sy2 = std::min(source->m_height - 1, std::max(y1, y2));
  const int64_t dx = std::max(0, xpos);
  const int64_t dy = std::max(0, ypos);
  // A negative position cuts the columns that would fall off the left: x1 = 1 with xpos = -2
  // starts at source column 3, which lands on column 0.
  if (xpos < 0) sx1 -= static_cast<int64_t>(xpos);
  if (ypos < 0) sy1 -= static_cast<int64_t>(ypos);
  // Trims the far side to this grid: width 10, dx = 8 and source columns 0..4 leave sx2 = 1,
  // filling columns 8 and 9. A dx past the last column makes sx2 smaller than sx1, which the next
  // test catches.
  if (dx + (sx2 - sx1) > m_width - 1) sx2 = m_width - 1 - dx + sx1;
  if (dy + (sy2 - sy1) > m_height - 1) sy2 = m_height - 1 - dy + sy1;
  if (sx1 > sx2 || sy1 > sy2) return;
  // Walk away from the destination when it lies ahead, so a copy within one grid reads each
  // source cell before it is overwritten.
  const bool xDown = dx > sx1;
  // Moving columns 0..3 one to the right within a grid runs 3, 2, 1, 0; running upwards would
  // spread column 0 over all of them. The y direction matters only when dx equals sx1, since
  // otherwise the column order already protects the source.
  const bool yDown = dy > sy1;
  for (int64_t i = 0; i <= sx2 - sx1; ++i) {
    const int64_t sx = xDown ? sx2 - i : sx1 + i;
    for (int64_t j = 0; j <= sy2 - sy1; ++j) {
      const int64_t sy = yDown ? sy2 - j : sy1 + j;
      const int64_t tx = sx - sx1 + dx;
      const int64_t ty = sy - sy1 + dy;
      if (sx < 0 || sy < 0 || sx >= source->m_width || sy >= source->m_height) continue;
      if (tx < 0 || ty < 0 || tx >= m_width || ty >= m_height) continue;
      // The two grids may differ in width, so each index uses its own grid's stride.
      const RValue* from = &source->m_pCells[sy * source->m_width + sx];
      CellOp(op, &m_pCells[ty * m_width + tx], from);
    }
  }
}

// ---- Statistics ----

void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double sum = 0.0;
  ForRegion(x1, y1, x2, y2, [&](int32_t, int32_t, RValue* cell) {
    // The cell is read as a one-element argument list, so a cell that is not real goes through
    // argument conversion instead of being skipped as in GetMean.
    sum += ArgGetReal(1, cell, 0);
    return false;
  });
  RValue_Free(result);
  RValue_SetReal(result, sum);
}

void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double sum = 0.0;
  int64_t count = 0;
  ForRegion(x1, y1, x2, y2, [&](int32_t, int32_t, RValue* cell) {
    // Cells of other kinds enter neither the sum nor the count: 2, "x" and 4 have a mean of 3.
    if (cell->kind == kKindReal) {
      sum += cell->val;
      ++count;
    }
    return false;
  });
  RValue_Free(result);
  // An area without a real cell gives 0 rather than a division by zero.
  RValue_SetReal(result, count > 0 ? sum / static_cast<double>(count) : 0.0);
}

void CDS_Grid::GetDiskSum(RValue* result, double cx, double cy, double r) {
  double sum = 0.0;
  ForDisk(cx, cy, r, [&](int32_t, int32_t, RValue* cell) {
    // Counts reals only, so a disk and a region over the same cells can differ in their sums.
    if (cell->kind == kKindReal) sum += cell->val;
    return false;
  });
  RValue_Free(result);
  RValue_SetReal(result, sum);
}

void CDS_Grid::GetDiskMean(RValue* result, double cx, double cy, double r) {
  double sum = 0.0;
  int64_t count = 0;
  ForDisk(cx, cy, r, [&](int32_t, int32_t, RValue* cell) {
    if (cell->kind == kKindReal) {
      sum += cell->val;
      ++count;
    }
    return false;
  });
  RValue_Free(result);
  RValue_SetReal(result, count > 0 ? sum / static_cast<double>(count) : 0.0);
}

template <typename ForArea>
void CDS_Grid::Extreme(RValue* result, bool findMax, ForArea&& forArea, bool runtimeChecks, const char* warning) {
  // Points into the grid while the walk runs, which is sound because the visitor changes no cell.
  const RValue* candidate = nullptr;
  bool mixed = false;
  forArea([&](int32_t, int32_t, RValue* cell) {
    if (candidate == nullptr) {
      candidate = cell;
      return false;
    }
    // Comparing with the current candidate is enough: until the first cell of the other sort, the
    // candidate matches all cells seen so far.
    if (runtimeChecks && IsString(candidate) != IsString(cell)) mixed = true;
    const int32_t order = RValue_Compare(candidate, cell, g_DsPrecision, false);
    // The strict test keeps the earlier cell on a tie. For a maximum, candidate 3 against cell 5
    // compares below 0, so 5 takes over.
    if (findMax ? order < 0 : order > 0) candidate = cell;
    return false;
  });
  // Printed after the walk, so a call warns at most once however many cells clash.
  if (mixed) g_pOutputConsole->Output("%s", warning);
  // An area without cells leaves the result as the caller set it.
  if (candidate != nullptr) RValue_Assign(result, candidate);
}

void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool runtimeChecks) {
  // The lambda fixes the area and leaves the visitor open, so one Extreme serves regions and
  // disks. The return value of the walk is dropped because that visitor never stops it.
  Extreme(result, true, [&](auto&& visit) { ForRegion(x1, y1, x2, y2, visit); }, runtimeChecks,
          "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool runtimeChecks) {
  Extreme(result, false, [&](auto&& visit) { ForRegion(x1, y1, x2, y2, visit); }, runtimeChecks,
          "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}

void CDS_Grid::GetDiskMax(RValue* result, double cx, double cy, double r, bool runtimeChecks) {
  Extreme(result, true, [&](auto&& visit) { ForDisk(cx, cy, r, visit); }, runtimeChecks,
          "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

void CDS_Grid::GetDiskMin(RValue* result, double cx, double cy, double r, bool runtimeChecks) {
  Extreme(result, false, [&](auto&& visit) { ForDisk(cx, cy, r, visit); }, runtimeChecks,
          "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}

// ---- Searches ----

template <typename ForArea>
bool CDS_Grid::FindValue(ForArea&& forArea, const RValue* value, int32_t* foundX, int32_t* foundY) {
  *foundX = -1;
  *foundY = -1;
  // The area callable must hand back the result of its walk, as that becomes the found flag.
  // Without a match both coordinates stay -1.
  return forArea([&](int32_t x, int32_t y, RValue* cell) {
    // Equality is the comparison's 0 under g_DsPrecision, not identical bits.
    if (RValue_Compare(cell, value, g_DsPrecision, false) != 0) return false;
    *foundX = x;
    *foundY = y;
    return true;
  });
}

namespace {

void SetRealResult(RValue* result, double d) {
  RValue_Free(result);
  RValue_SetReal(result, d);
}

}  // namespace

void CDS_Grid::ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  int32_t x, y;
  const bool found = FindValue([&](auto&& visit) { return ForRegion(x1, y1, x2, y2, visit); }, value, &x, &y);
  SetRealResult(result, found ? 1.0 : 0.0);
}

void CDS_Grid::ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  int32_t x, y;
  // ValueY repeats the same walk, so on an unchanged grid both calls describe the same cell; -1
  // means no match.
  FindValue([&](auto&& visit) { return ForRegion(x1, y1, x2, y2, visit); }, value, &x, &y);
  SetRealResult(result, x);
}

void CDS_Grid::ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  int32_t x, y;
  FindValue([&](auto&& visit) { return ForRegion(x1, y1, x2, y2, visit); }, value, &x, &y);
  SetRealResult(result, y);
}

void CDS_Grid::ValueDiskExists(RValue* result, double cx, double cy, double r, const RValue* value) {
  int32_t x, y;
  // Only the flag is used here; the coordinates are there because FindValue writes them.
  const bool found = FindValue([&](auto&& visit) { return ForDisk(cx, cy, r, visit); }, value, &x, &y);
  SetRealResult(result, found ? 1.0 : 0.0);
}

void CDS_Grid::ValueDiskX(RValue* result, double cx, double cy, double r, const RValue* value) {
  int32_t x, y;
  FindValue([&](auto&& visit) { return ForDisk(cx, cy, r, visit); }, value, &x, &y);
  SetRealResult(result, x);
}

void CDS_Grid::ValueDiskY(RValue* result, double cx, double cy, double r, const RValue* value) {
  int32_t x, y;
  FindValue([&](auto&& visit) { return ForDisk(cx, cy, r, visit); }, value, &x, &y);
  SetRealResult(result, y);
}

// ---- Reordering ----

void CDS_Grid::Shuffle() {
  if (!HasBlock()) return;
  // Eight random swaps per cell: a 4 x 3 grid makes 96. The 64-bit product holds sizes whose count
  // would overflow once multiplied by 8.
  const int64_t swaps = 8 * static_cast<int64_t>(m_width) * m_height;
  for (int64_t i = 0; i < swaps; ++i) {
    const int32_t xa = Random_Int(m_width);
    const int32_t xb = Random_Int(m_width);
    const int32_t ya = Random_Int(m_height);
    const int32_t yb = Random_Int(m_height);
    if (xa == xb && ya == yb) continue;
    // Values only trade places inside the block, so nothing is released or newly held.
    std::swap(m_pCells[static_cast<int64_t>(ya) * m_width + xa], m_pCells[static_cast<int64_t>(yb) * m_width + xb]);
  }
}

void CDS_Grid::SortByColumn(int32_t column, int32_t direction) {
  if (!HasBlock() || column < 0 || column >= m_width) return;
  const int64_t count = static_cast<int64_t>(m_width) * m_height;
  // One allocation serves two arrays: the first m_height entries are the row order, the rest the
  // scratch space of the merge.
  auto* rows = static_cast<int32_t*>(
      MemoryManager::Alloc(sizeof(int32_t) * 2 * static_cast<uint64_t>(m_height), __FILE__, __LINE__, false));
  RValue* aside = DsAllocValues(count);
  // If either allocation fails, both are given back and the grid keeps its old order.
  if (rows == nullptr || aside == nullptr) {
    MemoryManager::Free(rows);
    DsFreeValues(aside);
    return;
  }
  for (int32_t y = 0; y < m_height; ++y) rows[y] = y;
  // Sorts row numbers, not cells. Afterwards rows[y] names the old row that belongs at y: a column
  // of 7, 3, 5 in ascending order gives 1, 2, 0.
  MergeSortRows(rows, rows + m_height, m_height, [&](int32_t p, int32_t q) {
    const RValue* a = &m_pCells[static_cast<int64_t>(p) * m_width + column];
    const RValue* b = &m_pCells[static_cast<int64_t>(q) * m_width + column];
    // A positive direction sorts upwards and a negative one downwards. With 0 no row comes before
    // another, so the order stays.
    return RValue_Compare(a, b, g_DsPrecision, false) * direction < 0;
  });
  // Whole rows move as they are: the grid keeps holding the same values.
  std::memcpy(static_cast<void*>(aside), m_pCells, sizeof(RValue) * static_cast<size_t>(count));
  for (int32_t y = 0; y < m_height; ++y) {
    // A row already in place needs no copy. The others are read from the saved block, since their
    // old places may have been overwritten.
    if (rows[y] == y) continue;
    std::memcpy(static_cast<void*>(&m_pCells[static_cast<int64_t>(y) * m_width]),
                &aside[static_cast<int64_t>(rows[y]) * m_width], sizeof(RValue) * static_cast<size_t>(m_width));
  }
  // The saved block holds duplicates of records the grid still owns, so only its memory is freed;
  // releasing its values would take them from the grid.
  DsFreeValues(aside);
  MemoryManager::Free(rows);
}

// ---- Collector ----

void CDS_Grid::VisitValues(DsValueVisitor visit) const {
  if (!HasBlock()) return;
  const int64_t count = static_cast<int64_t>(m_width) * m_height;
  // The visitor gets each cell whatever its kind, so telling apart those that matter to it is its
  // own task.
  for (int64_t i = 0; i < count; ++i) visit(&m_pCells[i]);
}
