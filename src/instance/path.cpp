// Paths and the path table. Straight paths sample each control point (and the first again when
// closed); smooth paths emit the subdivision points of quadratic Bézier pieces running from the
// midpoint of one control leg, pulled towards the shared point, to the midpoint of the next.
#include "instance/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/chunk_reader.h"
#include "vm/errors.h"

namespace {

// Turns a path's control points into a polyline of samples with running distances, so that a
// position can be looked up by fraction of the total length. An edit changes the points or
// settings and then runs Recompute, which rebuilds samples and length together; GetPosition reads
// that cache and samples nothing itself. The table functions address paths by slot index, and
// deleting a path empties its slot instead of closing the gap, so other indices stay put. The
// chunk loader builds a separate list and installs it once every record has been accepted.
PathPoint Mid(const PathPoint& a, const PathPoint& b) {
  return PathPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f};
}

// Left squared to avoid a root: Subdivide compares it with 16, meaning a leg longer than 4 units.
float LegSquared(const PathPoint& a, const PathPoint& b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

}  // namespace

// ---- Editing ----

int32_t CPath::AddPoint(float x, float y, float speed) {
  m_Points.push_back(PathPoint{x, y, speed});
  Recompute();
  return GetNumber() - 1;
}

// n equal to the point count is accepted and appends; anything outside 0..count is ignored.
void CPath::InsertPoint(int32_t n, float x, float y, float speed) {
  if (n < 0 || n > GetNumber()) return;
  m_Points.insert(m_Points.begin() + n, PathPoint{x, y, speed});
  Recompute();
}

void CPath::ChangePoint(int32_t n, float x, float y, float speed) {
  if (n < 0 || n >= GetNumber()) return;
  m_Points[static_cast<size_t>(n)] = PathPoint{x, y, speed};
  Recompute();
}

void CPath::DeletePoint(int32_t n) {
  if (n < 0 || n >= GetNumber()) return;
  m_Points.erase(m_Points.begin() + n);
  Recompute();
}

// Swapping with empty vectors also releases their memory, which clear() would keep. Kind, closed
// flag and precision survive, so points added later are sampled with the same settings.
void CPath::Clear() {
  std::vector<PathPoint>().swap(m_Points);
  std::vector<PathSample>().swap(m_Samples);
  m_Length = 0.0f;
}

void CPath::Append(const CPath* other) {
  if (other == nullptr || other->m_Points.empty()) return;
  // A copy first: appending a path to itself must not read what it is writing.
  const std::vector<PathPoint> added = other->m_Points;
  m_Points.insert(m_Points.end(), added.begin(), added.end());
  Recompute();
}

// Samples are rebuilt from the copied points and settings instead of being copied. Copying a path
// onto itself returns early.
void CPath::Copy(const CPath* source) {
  if (source == nullptr || source == this) return;
  m_Kind = source->m_Kind;
  m_Closed = source->m_Closed;
  m_Precision = source->m_Precision;
  m_Points = source->m_Points;
  Recompute();
}

// The parameter is unsigned, so a negative kind arrives as a huge value and falls back to 0, like
// anything else above 1.
void CPath::SetKind(uint32_t kind) {
  m_Kind = kind < 2 ? static_cast<int32_t>(kind) : 0;
  Recompute();
}

void CPath::SetClosed(bool closed) {
  m_Closed = closed;
  Recompute();
}

void CPath::SetPrecision(int32_t precision) {
  m_Precision = precision < 0 ? 0 : precision > kMaxSubdivision ? kMaxSubdivision : precision;
  Recompute();
}

// Unlike the setters, this stores kind and precision exactly as given. Recompute treats any kind
// other than 1 as straight, and ComputeSmooth limits the precision when it is used.
void CPath::Load(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points) {
  m_Kind = kind;
  m_Closed = closed;
  m_Precision = precision;
  m_Points = std::move(points);
  Recompute();
}

void CPath::Shift(float dx, float dy) {
  for (PathPoint& p : m_Points) {
    p.x += dx;
    p.y += dy;
  }
  Recompute();
}

// Centre of the bounding box, not the average of the points: x values 0, 1 and 10 give 5. Flip,
// Mirror, Rotate and Rescale pivot on it and fetch it before their loops, because moving points
// would shift the box midway.
void CPath::GetCentre(float* cx, float* cy) const {
  if (m_Points.empty()) {
    *cx = 0.0f;
    *cy = 0.0f;
    return;
  }
  float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
  for (const PathPoint& p : m_Points) {
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y);
    maxY = std::fmax(maxY, p.y);
  }
  *cx = (minX + maxX) * 0.5f;
  *cy = (minY + maxY) * 0.5f;
}

// Reflects y about the centre: with cy = 10, a point at y = 4 lands on 16.
void CPath::Flip() {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (PathPoint& p : m_Points) p.y = -(p.y - cy) + cy;
  Recompute();
}

void CPath::Mirror() {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (PathPoint& p : m_Points) p.x = -(p.x - cx) + cx;
  Recompute();
}

void CPath::Rotate(float degrees) {
  float cx, cy;
  GetCentre(&cx, &cy);
  const float r = degrees * 3.1415927f / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  for (PathPoint& p : m_Points) {
    // Both offsets are taken before p.x is overwritten, since the new y needs the old x. With 90
    // degrees the offset (1, 0) becomes (0, -1), a counter-clockwise turn where y grows downwards.
    const float x = p.x - cx, y = p.y - cy;
    p.x = c * x + s * y + cx;
    p.y = c * y - s * x + cy;
  }
  Recompute();
}

void CPath::Rescale(float sx, float sy) {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (PathPoint& p : m_Points) {
    p.x = sx * (p.x - cx) + cx;
    p.y = sy * (p.y - cy) + cy;
  }
  Recompute();
}

void CPath::Reverse() {
  const size_t n = m_Points.size();
  if (n < 2) return;
  // Swaps pairs from both ends inwards; with an odd count the middle point is swapped with itself,
  // which is harmless. Each speed travels with its point.
  for (size_t i = 0; i <= (n - 1) / 2; ++i) std::swap(m_Points[i], m_Points[n - 1 - i]);
  Recompute();
}

// ---- Queries ----

PathPoint CPath::GetPoint(int32_t n) const {
  if (n < 0 || n >= GetNumber()) return PathPoint{0.0f, 0.0f, 1.0f};
  return m_Points[static_cast<size_t>(n)];
}

// Maps a fraction of the path's length to an interpolated position and speed. Fractions at or
// below 0, and NaN, give the first sample; 1 and above give the last. With distances 0, 10, 30 and
// f = 0.5, d is 15, the second segment is chosen and t = (15 - 10) / 20 = 0.25.
PathPoint CPath::GetPosition(float f) const {
  const size_t count = m_Samples.size();
  if (count == 0) return PathPoint{0.0f, 0.0f, 100.0f};
  const PathSample& first = m_Samples.front();
  if (count == 1 || m_Length == 0.0f || !(f > 0.0f)) {
    return PathPoint{first.x, first.y, first.speed};
  }
  if (f >= 1.0f) {
    const PathSample& last = m_Samples.back();
    return PathPoint{last.x, last.y, last.speed};
  }
  const float d = m_Length * f;
  // The last segment is the default, so the scan can stop before it and rounding of d cannot run
  // past the end.
  size_t a = count - 2;
  for (size_t i = 0; i < count - 2; ++i) {
    if (d < m_Samples[i + 1].distance) {
      a = i;
      break;
    }
  }
  const PathSample& s = m_Samples[a];
  const PathSample& e = m_Samples[a + 1];
  const float span = e.distance - s.distance;
  // Coinciding samples have no length to divide by.
  if (span == 0.0f) return PathPoint{s.x, s.y, s.speed};
  const float t = (d - s.distance) / span;
  return PathPoint{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.speed + (e.speed - s.speed) * t};
}

// ---- Sampling ----

void CPath::Emit(float x, float y, float speed) {
  if (m_Samples.size() >= kMaxSamples) {
    m_Truncated = true;
    return;
  }
  m_Samples.push_back(PathSample{x, y, speed, 0.0f});
}

// Must run after every change to points, kind, closed flag or precision, or GetPosition would
// answer from stale samples. Emit leaves distance at 0; the second loop fills it with the running
// sum that GetPosition searches, so distances never decrease along finite samples.
void CPath::Recompute() {
  m_Samples.clear();
  m_Truncated = false;
  if (m_Kind == 1) {
    ComputeSmooth();
  } else if (!m_Points.empty()) {
    m_Samples.reserve(m_Points.size() + 1);
    for (const PathPoint& p : m_Points) Emit(p.x, p.y, p.speed);
    if (m_Closed) Emit(m_Points[0].x, m_Points[0].y, m_Points[0].speed);
  }
  float total = 0.0f;
  for (size_t i = 0; i < m_Samples.size(); ++i) {
    if (i > 0) {
      const float dx = m_Samples[i].x - m_Samples[i - 1].x;
      const float dy = m_Samples[i].y - m_Samples[i - 1].y;
      total += std::sqrt(dx * dx + dy * dy);
    }
    m_Samples[i].distance = total;
  }
  m_Length = m_Samples.empty() ? 0.0f : total;
}

void CPath::ComputeSmooth() {
  const size_t n = m_Points.size();
  if (n == 0) return;
  // An open path starts and ends exactly on its outer control points, which the curve pieces alone
  // would not reach. A closed one begins at its first subdivision point instead.
  if (!m_Closed) Emit(m_Points[0].x, m_Points[0].y, m_Points[0].speed);
  // A stored precision outside 0..8 (a loaded one is not clamped) subdivides as deep as 8: a
  // negative one would otherwise go on until the legs are short, which for far-apart points
  // means an astronomic sample count.
  const int32_t depth = m_Precision < 0 || m_Precision > kMaxSubdivision ? kMaxSubdivision
                                                                         : m_Precision;
  // Each piece needs three consecutive points. An open path of 5 has 3 pieces, and one of 2 has
  // none and stays a straight line; a closed path has one per point, the indices wrapping round.
  const size_t pieces = m_Closed ? n : (n >= 3 ? n - 2 : 0);
  for (size_t i = 0; i < pieces && !m_Truncated; ++i) {
    const PathPoint& a = m_Points[i % n];
    const PathPoint& b = m_Points[(i + 1) % n];
    const PathPoint& c = m_Points[(i + 2) % n];
    Subdivide(depth, Mid(a, b), b, Mid(b, c));
  }
  if (m_Closed) {
    // Precision 0 emits no subdivision points, leaving no first sample to close the path with:
    // such a path stays without samples.
    if (!m_Samples.empty()) {
      const PathSample first = m_Samples.front();
      Emit(first.x, first.y, first.speed);
    }
  } else {
    const PathPoint& last = m_Points[n - 1];
    Emit(last.x, last.y, last.speed);
  }
}

// Emits the inner points of the curve from s to e pulled towards m, in travel order: left half,
// middle, right half. The left half recurses while the right half reuses the loop, both one level
// shallower. A piece yields at most 2^depth - 1 samples: 1 at depth 1, 7 at depth 3.
void CPath::Subdivide(int32_t depth, PathPoint s, PathPoint m, PathPoint e) {
  if (depth <= 0 || m_Truncated) return;
  for (;;) {
    // The curve's halfway point, (s + 2m + e) / 4. For s = (0, 0), m = (8, 0), e = (8, 8) it is
    // (6, 2).
    const PathPoint q{(s.x + m.x + m.x + e.x) * 0.25f, (s.y + m.y + m.y + e.y) * 0.25f,
                      (s.speed + m.speed + m.speed + e.speed) * 0.25f};
    if (LegSquared(s, m) > 16.0f) Subdivide(depth - 1, s, Mid(s, m), q);
    Emit(q.x, q.y, q.speed);
    // Written as a negated comparison so that NaN coordinates also end the loop.
    if (!(LegSquared(m, e) > 16.0f)) return;
    s = q;
    m = Mid(m, e);
    if (--depth == 0) return;
  }
}

// ---- The path table ----

namespace {

// A null path marks an empty slot, left by a deletion or by a zero record offset. Paths live on
// the heap, so a CPath pointer survives the table growing.
struct PathSlot {
  std::unique_ptr<CPath> path;
  std::string name;
};

std::vector<PathSlot>& Table() {
  static std::vector<PathSlot> table;
  return table;
}

// Tests the range only; the slot may still be empty.
bool Named(int32_t i) { return i >= 0 && static_cast<size_t>(i) < Table().size(); }

std::string NewName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "__newpath%d", static_cast<int32_t>(index));
  return name;
}

// One PATH record at 'at' into 'slot'; false (with the reader's error kept) when it runs past
// the image, or with '*refusal' set when the path would take more than 'budget' samples or
// more than one path may hold. The path's samples are taken off 'budget'.
bool LoadRecord(ChunkReader& r, uint64_t at, PathSlot* slot, size_t* budget,
                std::string* refusal) {
  uint32_t nameOffset = 0, closed = 0, count = 0;
  int32_t kind = 0, precision = 0;
  if (!r.U32At(at, &nameOffset, "path record") || !r.I32At(at + 4, &kind, "path record") ||
      !r.U32At(at + 8, &closed, "path record") || !r.I32At(at + 12, &precision, "path record") ||
      !r.U32At(at + 16, &count, "path record")) {
    return false;
  }
  // Checked before the points are allocated, so a corrupt count cannot request a huge vector. The
  // 64-bit product keeps count * 12 from wrapping.
  if (!r.Has(at + 20, uint64_t{count} * 12)) return r.Fail("path points", at + 20);
  const char* name = r.TextAt(nameOffset);
  // Offset 0 means the path has no name; any other offset must yield text.
  if (name == nullptr && nameOffset != 0) return r.Fail("path name", nameOffset);
  std::vector<PathPoint> points(count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t p = at + 20 + uint64_t{k} * 12;
    points[k] = PathPoint{r.F32At(p), r.F32At(p + 4), r.F32At(p + 8)};
  }
  slot->path = std::make_unique<CPath>();
  slot->path->Load(kind, closed != 0, precision, std::move(points));
  slot->name = name != nullptr ? name : "";
  const size_t samples = slot->path->Samples().size();
  // Tested before the budget, because a truncated path's sample count understates what it needs.
  if (slot->path->Truncated()) {
    *refusal = "PATH chunk: path \"" + slot->name + "\" needs more than " +
               std::to_string(CPath::kMaxSamples) + " samples";
    return false;
  }
  if (samples > *budget) {
    *refusal = "PATH chunk: the paths need more than " + std::to_string(kMaxLoadedSamples) +
               " samples together (at path \"" + slot->name + "\")";
    return false;
  }
  *budget -= samples;
  return true;
}

}  // namespace

void Path_InitGlobals() { Table().clear(); }

void Path_Init() { std::vector<PathSlot>().swap(Table()); }

bool PATH_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error) {
  // The old table goes first, so a failed load leaves no paths.
  Path_Init();
  if (payloadSize == 0) return true;
  ChunkReader r(image, imageSize);
  uint32_t count = 0;
  bool ok = r.Has(payloadOffset, payloadSize) && payloadSize >= 4 &&
            r.U32At(payloadOffset, &count, "PATH chunk");
  if (!ok) r.Fail("PATH chunk", payloadOffset);
  // Evaluated only when ok holds, which guarantees payloadSize is at least 4 and the subtraction
  // cannot wrap.
  if (ok && uint64_t{count} * 4 > payloadSize - 4) ok = r.Fail("PATH record table", payloadOffset);
  std::vector<PathSlot> loaded;
  if (ok) loaded.resize(count);
  size_t budget = kMaxLoadedSamples;
  std::string refusal;
  for (uint32_t i = 0; ok && i < count; ++i) {
    const uint32_t at = r.U32At(payloadOffset + 4 + uint64_t{i} * 4);
    // A zero offset keeps its empty slot, so later paths retain their indices.
    if (at != 0) ok = LoadRecord(r, at, &loaded[i], &budget, &refusal);
  }
  if (!ok) {
    // A refusal comes from the sample limits rather than the reader, so it takes precedence over
    // the reader's error.
    if (error != nullptr) *error = refusal.empty() ? r.Error() : refusal;
    return false;
  }
  Table() = std::move(loaded);
  return true;
}

int32_t Path_Add() {
  auto& table = Table();
  PathSlot slot;
  slot.path = std::make_unique<CPath>();
  // Numbered by slot count, empty slots included, so the name matches the new index: the fourth
  // slot gets "__newpath3".
  slot.name = NewName(table.size());
  table.push_back(std::move(slot));
  return static_cast<int32_t>(table.size()) - 1;
}

int32_t Path_Duplicate(int32_t i) {
  const CPath* source = Path_Get(i);
  if (source == nullptr) return -1;
  auto& table = Table();
  PathSlot slot;
  slot.path = std::make_unique<CPath>();
  slot.path->Copy(source);
  slot.name = NewName(table.size());
  table.push_back(std::move(slot));
  return static_cast<int32_t>(table.size()) - 1;
}

// The target may be an empty slot but must lie within the table; an existing target keeps its
// name.
bool Path_Assign(int32_t target, int32_t source) {
  const CPath* from = Path_Get(source);
  if (from == nullptr || !Named(target)) return false;
  if (target == source) {
    ReportErrorText("ERROR: Can not assign a path to itself!");
    return false;
  }
  PathSlot& slot = Table()[static_cast<size_t>(target)];
  if (slot.path == nullptr) {
    // A path made in an empty slot takes the name a new path of that index would have.
    slot.path = std::make_unique<CPath>();
    slot.name = NewName(static_cast<size_t>(target));
  }
  slot.path->Copy(from);
  return true;
}

bool Path_Delete(int32_t i) {
  if (!Path_Exists(i)) return false;
  PathSlot& slot = Table()[static_cast<size_t>(i)];
  slot.path.reset();
  std::string().swap(slot.name);
  return true;
}

CPath* Path_Get(int32_t i) {
  return Named(i) ? Table()[static_cast<size_t>(i)].path.get() : nullptr;
}

bool Path_Exists(int32_t i) { return Path_Get(i) != nullptr; }

// The pointer refers to the slot's own string, so use it before the table or that path changes.
const char* Path_GetName(int32_t i) {
  return Path_Exists(i) ? Table()[static_cast<size_t>(i)].name.c_str() : "<undefined>";
}

int32_t Path_FindByName(const char* name) {
  if (name == nullptr) return -1;
  const auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    // Empty slots are skipped, so a deleted path cannot match.
    if (table[i].path != nullptr && std::strcmp(table[i].name.c_str(), name) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Counts live paths, whereas Path_GetCount counts slots: deleting one of three gives 2 here and 3
// there.
int32_t Path_Count() {
  int32_t n = 0;
  for (const PathSlot& slot : Table()) n += slot.path != nullptr ? 1 : 0;
  return n;
}

int32_t Path_GetCount() { return static_cast<int32_t>(Table().size()); }

void Path_FreeAll() { Path_Init(); }
