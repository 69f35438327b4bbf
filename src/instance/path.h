// Paths: control points, each with a speed factor (100 = the follower's own path speed), turned
// into samples along a polyline (straight) or a chain of quadratic Bézier pieces (smooth). Every
// edit recomputes the samples and their distances at once, so a path is always ready for
// position queries; a position is a fraction of the sampled length.
// The path table names paths by index; an empty slot is a deleted or never-loaded path, and
// slots are never reused by Path_Add or Path_Duplicate. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 100.0f;
};

struct PathSample {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 0.0f;
  float distance = 0.0f;  // length of the sampled polyline from the first sample
};

class CPath {
 public:
  // The deepest subdivision a smooth path uses, whatever precision it holds: a loaded precision
  // is kept as read, but more than this (or a negative one, which would subdivide until the
  // geometry stops it) could make billions of samples.
  static constexpr int32_t kMaxSubdivision = 8;
  // The most samples one path holds. Each smooth piece can take up to 255 samples, so a path of
  // a few thousand far-apart points could otherwise ask for hundreds of megabytes. 2^20 samples
  // (16 MB) is far beyond any hand-made path; sampling stops there and Truncated() says so (a
  // loaded path that reaches it is refused).
  static constexpr size_t kMaxSamples = size_t{1} << 20;

  CPath() = default;

  int32_t AddPoint(float x, float y, float speed);
  void InsertPoint(int32_t n, float x, float y, float speed);
  void ChangePoint(int32_t n, float x, float y, float speed);
  void DeletePoint(int32_t n);
  void Clear();
  void ClearPoints() { Clear(); }
  void Append(const CPath* other);
  void Copy(const CPath* source);
  void SetKind(uint32_t kind);
  void SetClosed(bool closed);
  void SetPrecision(int32_t precision);  // clamped to 0..8
  void Shift(float dx, float dy);
  void GetCentre(float* cx, float* cy) const;
  void Flip();
  void Mirror();
  void Rotate(float degrees);
  void Rescale(float sx, float sy);
  void Reverse();
  // Fills the path from stored fields (a PATH record): kind and precision are kept as given.
  void Load(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points);

  int32_t GetNumber() const { return static_cast<int32_t>(m_Points.size()); }
  int32_t GetKind() const { return m_Kind; }
  bool GetClosed() const { return m_Closed; }
  int32_t GetPrecision() const { return m_Precision; }
  float GetLength() const { return m_Length; }
  // The control point n; (0, 0) with speed 1 when n is out of range.
  PathPoint GetPoint(int32_t n) const;
  const std::vector<PathSample>& Samples() const { return m_Samples; }
  // True when the last recomputation stopped at kMaxSamples.
  bool Truncated() const { return m_Truncated; }

  // The sampled position at fraction f of the length (clamped to [0, 1]); (0, 0) with speed 100
  // for a path without samples.
  PathPoint GetPosition(float f) const;
  float GetX(float f) const { return GetPosition(f).x; }
  float GetY(float f) const { return GetPosition(f).y; }
  float GetSpeed(float f) const { return GetPosition(f).speed; }

 private:
  void Recompute();
  void ComputeSmooth();
  void Subdivide(int32_t depth, PathPoint s, PathPoint m, PathPoint e);
  void Emit(float x, float y, float speed);

  std::vector<PathPoint> m_Points;
  std::vector<PathSample> m_Samples;
  int32_t m_Kind = 0;  // 1 smooth, any other value straight
  bool m_Closed = true;
  int32_t m_Precision = 4;
  float m_Length = 0.0f;
  bool m_Truncated = false;
};

// ---- The path table ----
void Path_InitGlobals();
// Destroys every path and empties the table (the start of the chunk pass).
void Path_Init();
// Builds the table from the PATH chunk at 'payloadOffset' (of 'payloadSize' bytes) inside the
// image. Every offset and count is checked against the image: false, with 'error' (when given)
// naming the fault, for a malformed chunk, which then leaves the table empty. A path that would
// take more than CPath::kMaxSamples samples, or paths that would take more than kMaxLoadedSamples
// together, are refused the same way, naming the path. An empty payload is a table without paths.
constexpr size_t kMaxLoadedSamples = size_t{1} << 22;
bool PATH_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error);
// Appends an empty path named "__newpath<index>"; its index.
int32_t Path_Add();
// Appends a copy of path i named "__newpath<index>"; its index, or -1 when i names no path.
int32_t Path_Duplicate(int32_t i);
// Copies path 'source' into slot 'target' (made there when empty); false when either is missing
// or out of range, and, reported as an error, when they are the same.
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t i);
// The path of index i, or null when it names none.
CPath* Path_Get(int32_t i);
bool Path_Exists(int32_t i);
// The path's name; "<undefined>" when i names no path.
const char* Path_GetName(int32_t i);
int32_t Path_FindByName(const char* name);
int32_t Path_Count();     // existing paths
int32_t Path_GetCount();  // table length
void Path_FreeAll();
