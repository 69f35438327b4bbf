// Paths: straight and smooth sampling, lengths and positions, the smooth samples against the
// quadratic Bézier curve they come from, the transforms, the path table and the PATH loader
// against malformed input.
#include "instance/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "vm/errors.h"

namespace path_test {

namespace {

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { Path_Init(); }
  void TearDown() override { Path_FreeAll(); }
  // A new path of the table holding 'points' (x, y, speed 100), with the given settings.
  static CPath* Make(std::vector<std::pair<float, float>> points, bool closed, int32_t kind = 0,
                     int32_t precision = 4) {
    CPath* p = Path_Get(Path_Add());
    p->SetClosed(closed);
    p->SetKind(static_cast<uint32_t>(kind));
    p->SetPrecision(precision);
    for (auto [x, y] : points) p->AddPoint(x, y, 100);
    return p;
  }
};

struct XY {
  float x, y;
};

std::vector<XY> SampleXY(const CPath* p) {
  std::vector<XY> out;
  for (const PathSample& s : p->Samples()) out.push_back({s.x, s.y});
  return out;
}

TEST_F(PathTest, NewPathIsClosedStraightWithPrecisionFour) {
  CPath* p = Path_Get(Path_Add());
  EXPECT_TRUE(p->GetClosed());
  EXPECT_EQ(p->GetKind(), 0);
  EXPECT_EQ(p->GetPrecision(), 4);
  p->AddPoint(0, 0, 100);
  p->AddPoint(10, 0, 100);
  const std::vector<XY> s = SampleXY(p);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[2].x, 0);
  EXPECT_FLOAT_EQ(p->GetLength(), 20);
  p->SetClosed(false);
  EXPECT_FLOAT_EQ(p->GetLength(), 10);
  const PathPoint q = p->GetPosition(0.25f);
  EXPECT_FLOAT_EQ(q.x, 2.5f);
  EXPECT_FLOAT_EQ(q.y, 0);
}

TEST_F(PathTest, PositionsInterpolateSamplesAndClampTheFraction) {
  CPath* p = Make({{0, 0}, {30, 0}, {30, 40}}, false);
  p->ChangePoint(2, 30, 40, 50);  // speed halves along the second leg
  struct Row {
    float f, x, y, speed;
  } rows[] = {
      {-1, 0, 0, 100}, {0, 0, 0, 100},   {0.3f, 21, 0, 100}, {0.5f, 30, 5, 93.75f},
      {1, 30, 40, 50}, {7, 30, 40, 50},
  };
  EXPECT_FLOAT_EQ(p->GetLength(), 70);
  for (const Row& r : rows) {
    const PathPoint q = p->GetPosition(r.f);
    EXPECT_NEAR(q.x, r.x, 1e-4) << r.f;
    EXPECT_NEAR(q.y, r.y, 1e-4) << r.f;
    EXPECT_NEAR(q.speed, r.speed, 1e-4) << r.f;
  }
  const PathPoint none = Make({}, false)->GetPosition(0.5f);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.speed, 100);
  const PathPoint nan = p->GetPosition(std::nanf(""));
  EXPECT_EQ(nan.x, 0);
  EXPECT_EQ(nan.y, 0);
}

TEST_F(PathTest, PointEditsAndTheirBounds) {
  CPath* p = Make({{1, 1}, {2, 2}}, false);
  p->InsertPoint(3, 9, 9, 100);   // past the end: ignored
  p->InsertPoint(-1, 9, 9, 100);  // ignored
  p->InsertPoint(2, 3, 3, 100);   // at the end: allowed
  p->InsertPoint(0, 0, 0, 100);
  p->ChangePoint(4, 7, 7, 7);     // out of range
  p->DeletePoint(4);
  ASSERT_EQ(p->GetNumber(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(p->GetPoint(i).x, static_cast<float>(i));
  const PathPoint out = p->GetPoint(99);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.speed, 1);  // not 100
  p->DeletePoint(0);
  EXPECT_EQ(p->GetPoint(0).x, 1);
  EXPECT_NEAR(p->GetLength(), 2 * std::sqrt(2.0f), 1e-5);
  p->SetKind(5);
  EXPECT_EQ(p->GetKind(), 0);
  p->SetPrecision(12);
  EXPECT_EQ(p->GetPrecision(), 8);
  p->SetPrecision(-3);
  EXPECT_EQ(p->GetPrecision(), 0);
  p->Clear();
  EXPECT_EQ(p->GetNumber(), 0);
  EXPECT_EQ(p->GetLength(), 0);
  EXPECT_TRUE(p->Samples().empty());
  EXPECT_FALSE(p->GetClosed());  // settings survive a clear
}

TEST_F(PathTest, TransformsWorkAboutTheCentreOfTheBoundingBox) {
  struct Row {
    const char* what;
    void (*apply)(CPath*);
    std::vector<XY> expected;
  } rows[] = {
      {"shift", [](CPath* p) { p->Shift(5, -5); }, {{5, -5}, {15, -5}, {15, 15}}},
      {"mirror", [](CPath* p) { p->Mirror(); }, {{10, 0}, {0, 0}, {0, 20}}},
      {"flip", [](CPath* p) { p->Flip(); }, {{0, 20}, {10, 20}, {10, 0}}},
      {"rotate 90", [](CPath* p) { p->Rotate(90); }, {{-5, 15}, {-5, 5}, {15, 5}}},
      {"rescale", [](CPath* p) { p->Rescale(2, 0.5f); }, {{-5, 5}, {15, 5}, {15, 15}}},
      {"reverse", [](CPath* p) { p->Reverse(); }, {{10, 20}, {10, 0}, {0, 0}}},
  };
  for (const Row& r : rows) {
    CPath* p = Make({{0, 0}, {10, 0}, {10, 20}}, false);
    r.apply(p);
    ASSERT_EQ(p->GetNumber(), 3) << r.what;
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(p->GetPoint(i).x, r.expected[i].x, 1e-4) << r.what << " " << i;
      EXPECT_NEAR(p->GetPoint(i).y, r.expected[i].y, 1e-4) << r.what << " " << i;
    }
    // The samples follow every edit.
    EXPECT_NEAR(p->Samples()[0].x, r.expected[0].x, 1e-4) << r.what;
  }
  CPath* five = Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, false);
  five->Reverse();
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(five->GetPoint(i).x, static_cast<float>(4 - i));
  float cx = 1, cy = 1;
  Make({}, false)->GetCentre(&cx, &cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
}

TEST_F(PathTest, SmoothPathsWithFewPoints) {
  const std::vector<XY> one = SampleXY(Make({{3, 4}}, false, 1));
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].x, 3);
  EXPECT_EQ(one[1].y, 4);
  const std::vector<XY> two = SampleXY(Make({{0, 0}, {50, 0}}, false, 1));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].x, 50);
  EXPECT_FLOAT_EQ(Make({{0, 0}, {50, 0}}, false, 1)->GetLength(), 50);
}

// B(t) = (1-t)^2 S + 2t(1-t) M + t^2 E.
XY Bezier(XY s, XY m, XY e, double t) {
  const double u = 1 - t;
  return {static_cast<float>(u * u * s.x + 2 * t * u * m.x + t * t * e.x),
          static_cast<float>(u * u * s.y + 2 * t * u * m.y + t * t * e.y)};
}

// Walks the samples piece by piece: each must lie on its piece's curve at a dyadic t (k / 256)
// larger than the one before it in the same piece; a sample that is not on the current piece
// starts the next one. Returns the number of samples matched.
size_t MatchOnCurves(const std::vector<XY>& samples, size_t from, size_t to,
                     const std::vector<XY>& points, bool closed, size_t* piecesUsed) {
  const size_t n = points.size();
  const size_t pieces = closed ? n : n - 2;
  size_t piece = 0;
  int32_t lastK = 0;
  size_t matched = 0;
  auto mid = [](XY a, XY b) { return XY{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  for (size_t i = from; i < to && piece < pieces;) {
    const XY a = points[piece % n], b = points[(piece + 1) % n], c = points[(piece + 2) % n];
    const XY s = mid(a, b), e = mid(b, c);
    int32_t found = -1;
    for (int32_t k = lastK + 1; k < 256 && found < 0; ++k) {
      const XY q = Bezier(s, b, e, k / 256.0);
      if (std::fabs(q.x - samples[i].x) < 1e-3f && std::fabs(q.y - samples[i].y) < 1e-3f) found = k;
    }
    if (found < 0) {
      ++piece;
      lastK = 0;
      continue;
    }
    lastK = found;
    ++matched;
    ++i;
  }
  *piecesUsed = piece + 1;
  return matched;
}

TEST_F(PathTest, EverySmoothSampleLiesOnItsBezierPiece) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-300, 300);
  for (int round = 0; round < 40; ++round) {
    const bool closed = round % 2 == 0;
    const int32_t precision = 1 + round % 8;
    std::vector<std::pair<float, float>> pts;
    std::vector<XY> points;
    const int count = 3 + round % 5;
    for (int k = 0; k < count; ++k) {
      pts.emplace_back(coord(rng), coord(rng));
      points.push_back({pts.back().first, pts.back().second});
    }
    const CPath* p = Make(pts, closed, 1, precision);
    const std::vector<XY> s = SampleXY(p);
    const size_t pieces = closed ? points.size() : points.size() - 2;
    // Open: the first and last samples are the end points; closed: the last copies the first.
    const size_t from = closed ? 0 : 1;
    const size_t to = s.size() - 1;
    ASSERT_LE(to - from, pieces * ((1u << precision) - 1)) << round;
    size_t used = 0;
    EXPECT_EQ(MatchOnCurves(s, from, to, points, closed, &used), to - from) << round;
    EXPECT_LE(used, pieces) << round;
    if (closed) {
      EXPECT_EQ(s.back().x, s.front().x);
    } else {
      EXPECT_EQ(s.front().x, points.front().x);
      EXPECT_EQ(s.back().y, points.back().y);
    }
    EXPECT_TRUE(std::isfinite(p->GetLength()));
  }
}

TEST_F(PathTest, LongLegsSubdivideFullyAndShortLegsStopEarly) {
  // Legs of 100: every half keeps a leg longer than 4 down to the last level.
  const std::vector<XY> full = SampleXY(Make({{0, 0}, {100, 0}, {100, 100}}, false, 1, 4));
  EXPECT_EQ(full.size(), 2u + 15u);
  // Legs of 6: the piece's control legs are 3 long, so only its middle point is emitted.
  const std::vector<XY> coarse = SampleXY(Make({{0, 0}, {6, 0}, {6, 6}}, false, 1, 8));
  EXPECT_EQ(coarse.size(), 3u);
  // A closed triangle: at most 15 per corner, and the first sample is on a curve, not a point.
  const CPath* tri = Make({{0, 0}, {200, 0}, {100, 150}}, true, 1, 4);
  EXPECT_LE(tri->Samples().size(), 3u * 15u + 1u);
  EXPECT_GT(tri->Samples().size(), 3u);
  EXPECT_NE(tri->Samples()[0].x, 0);
  EXPECT_NE(tri->Samples()[0].x, 100);
}

TEST_F(PathTest, StoredPrecisionOutsideTheRangeStaysBounded) {
  // A loaded precision is kept as read; far-apart points with a negative precision would
  // otherwise subdivide without end.
  CPath p;
  p.Load(1, true, -3, {{-1e30f, 0, 100}, {1e30f, 1e30f, 100}, {0, -1e30f, 100}});
  EXPECT_EQ(p.GetPrecision(), -3);
  EXPECT_LE(p.Samples().size(), 3u * 255u + 1u);
  CPath deep;
  deep.Load(1, false, 40, {{0, 0, 100}, {1e6f, 0, 100}, {1e6f, 1e6f, 100}});
  EXPECT_EQ(deep.GetPrecision(), 40);
  EXPECT_EQ(deep.Samples().size(), 2u + 255u);
  // Precision 0 on a closed smooth path: no subdivision points, so nothing to close with.
  CPath zero;
  zero.Load(1, true, 0, {{0, 0, 100}, {50, 0, 100}, {50, 50, 100}});
  EXPECT_TRUE(zero.Samples().empty());
  EXPECT_EQ(zero.GetLength(), 0);
  EXPECT_EQ(zero.GetPosition(0.5f).speed, 100);
  // Infinite and NaN points stop the subdivision without looping.
  CPath odd;
  odd.Load(1, true, -1, {{INFINITY, 0, 100}, {std::nanf(""), 5, 100}, {0, -INFINITY, 100}});
  EXPECT_LE(odd.Samples().size(), 3u * 255u + 1u);
}

TEST_F(PathTest, TableAddsDuplicatesAssignsAndDeletes) {
  EXPECT_EQ(Path_Add(), 0);
  EXPECT_EQ(Path_Add(), 1);
  EXPECT_EQ(Path_Add(), 2);
  Path_Get(0)->AddPoint(1, 2, 3);
  EXPECT_EQ(Path_Duplicate(0), 3);
  EXPECT_STREQ(Path_GetName(3), "__newpath3");
  EXPECT_EQ(Path_Get(3)->GetPoint(0).speed, 3);
  EXPECT_EQ(Path_Duplicate(9), -1);
  EXPECT_EQ(Path_Duplicate(-1), -1);

  EXPECT_TRUE(Path_Delete(1));
  EXPECT_FALSE(Path_Delete(1));
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_STREQ(Path_GetName(1), "<undefined>");
  EXPECT_EQ(Path_Count(), 3);
  EXPECT_EQ(Path_GetCount(), 4);
  EXPECT_EQ(Path_Add(), 4);  // deleted slots are not reused

  // Assign into the empty slot makes the path there.
  EXPECT_TRUE(Path_Assign(1, 0));
  EXPECT_TRUE(Path_Exists(1));
  EXPECT_EQ(Path_Get(1)->GetPoint(0).y, 2);
  EXPECT_FALSE(Path_Assign(1, 7));   // missing source
  EXPECT_FALSE(Path_Assign(9, 0));   // target outside the table
  g_SuppressErrors = true;
  g_ErrorRaised = false;
  EXPECT_FALSE(Path_Assign(2, 2));
  EXPECT_TRUE(g_ErrorRaised);        // "ERROR: Can not assign a path to itself!"
  g_SuppressErrors = false;
  g_ErrorRaised = false;

  EXPECT_EQ(Path_FindByName("__newpath4"), 4);
  EXPECT_EQ(Path_FindByName("__newpath"), -1);
  EXPECT_EQ(Path_Get(-1), nullptr);
  EXPECT_EQ(Path_Get(5), nullptr);

  // Appending a path to itself doubles its points.
  CPath* p = Path_Get(0);
  p->AddPoint(4, 5, 6);
  p->Append(p);
  ASSERT_EQ(p->GetNumber(), 4);
  EXPECT_EQ(p->GetPoint(3).x, 4);
  p->Append(nullptr);
  EXPECT_EQ(p->GetNumber(), 4);
}

// ---- The PATH chunk ----

class PathChunkTest : public PathTest {
 protected:
  // Builds a data file with the writer's paths; loads its PATH payload.
  bool Load(test::DataFileWriter& w, std::string* error, std::vector<uint8_t>* keep = nullptr) {
    image_ = w.Build();
    const auto it = w.layout().chunks.find("PATH");
    EXPECT_NE(it, w.layout().chunks.end());
    if (keep != nullptr) *keep = image_;
    return PATH_Load(image_.data(), image_.size(), it->second.payloadOffset, it->second.size,
                     error);
  }
  std::vector<uint8_t> image_;
};

TEST_F(PathChunkTest, LoadsRecordsAndEmptySlots) {
  test::DataFileWriter w;
  w.AddPath({"path_line", 0, 0, 4, {{0, 0, 100}, {30, 40, 50}}});
  w.AddEmptyPathSlot();
  w.AddPath({"path_curve", 1, 1, 12, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}});
  w.AddPath({"", 7, 0, -3, {}});
  std::string error;
  ASSERT_TRUE(Load(w, &error)) << error;
  EXPECT_EQ(Path_GetCount(), 4);
  EXPECT_STREQ(Path_GetName(0), "path_line");
  EXPECT_FLOAT_EQ(Path_Get(0)->GetLength(), 50);
  EXPECT_FALSE(Path_Get(0)->GetClosed());
  EXPECT_EQ(Path_Get(0)->GetPoint(1).speed, 50);
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_STREQ(Path_GetName(1), "<undefined>");
  EXPECT_EQ(Path_Get(2)->GetPrecision(), 12);  // as read
  EXPECT_EQ(Path_Get(2)->GetKind(), 1);
  EXPECT_TRUE(Path_Get(2)->GetClosed());
  EXPECT_EQ(Path_Get(3)->GetKind(), 7);        // as read: sampled as straight
  EXPECT_EQ(Path_Get(3)->GetPrecision(), -3);
  EXPECT_STREQ(Path_GetName(3), "");
  EXPECT_EQ(Path_FindByName("path_curve"), 2);
  // New paths go after the loaded slots.
  EXPECT_EQ(Path_Add(), 4);
}

TEST_F(PathChunkTest, RefusesMalformedChunks) {
  test::DataFileWriter w;
  w.AddPath({"p", 0, 0, 4, {{0, 0, 100}, {10, 0, 100}}});
  std::string error;
  ASSERT_TRUE(Load(w, &error)) << error;
  const test::ChunkPlace place = w.layout().chunks.at("PATH");
  const uint32_t record = w.layout().pathRecordOffsets[0];
  struct Row {
    const char* what;
    uint64_t at;      // the word to overwrite
    uint32_t value;
    const char* error;
  } rows[] = {
      {"slot count past the chunk", place.payloadOffset, 0x40000000u, "PATH record table"},
      {"record offset past the file", place.payloadOffset + 4, 0xFFFFFFF0u, "path record"},
      {"huge point count", record + 16, 0xFFFFFFFFu, "path points"},
      {"point count one too many", record + 16, 3, "path points"},
      {"name offset past the file", record, 0xFFFFFF00u, "path name"},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> image = image_;
    // Trim the image to the end of the PATH chunk's record so "one too many" runs past it.
    if (std::string(r.what) == "point count one too many") image.resize(record + 20 + 24);
    std::memcpy(image.data() + r.at, &r.value, 4);
    Path_Add();  // a table that must not survive a failed load
    std::string e;
    EXPECT_FALSE(PATH_Load(image.data(), image.size(), place.payloadOffset,
                           std::min<uint64_t>(place.size, image.size() - place.payloadOffset),
                           &e))
        << r.what;
    EXPECT_NE(e.find(r.error), std::string::npos) << r.what << ": " << e;
    EXPECT_EQ(Path_GetCount(), 0) << r.what;
  }
  // A payload too short for its count word, and an empty one (no paths).
  std::string e;
  EXPECT_FALSE(PATH_Load(image_.data(), image_.size(), place.payloadOffset, 3, &e));
  EXPECT_TRUE(PATH_Load(image_.data(), image_.size(), place.payloadOffset, 0, &e));
  EXPECT_EQ(Path_GetCount(), 0);
}

// A smooth path whose points zigzag 1000 px apart subdivides every piece to the full depth:
// 255 samples per point at precision 8.
test::PathDef Zigzag(const std::string& name, int32_t points) {
  test::PathDef def{name, 1, 1, 8, {}};
  for (int32_t k = 0; k < points; ++k) {
    const float x = static_cast<float>(k % 2) * 1000.0f;
    def.points.push_back({x, static_cast<float>(k) * 1000.0f, 100});
  }
  return def;
}

TEST_F(PathChunkTest, RefusesPathsThatWouldTakeTooManySamples) {
  struct Row {
    const char* what;
    std::vector<int32_t> pointCounts;  // one path each, named p0, p1, ...
    const char* error;                 // empty: loads
  };
  const Row rows[] = {
      {"one path of 4500 points", {4500}, "path \"p0\" needs more than 1048576 samples"},
      {"five paths under the cap, too many together", {3500, 3500, 3500, 3500, 3500},
       "more than 4194304 samples together (at path \"p4\")"},
      {"four of them", {3500, 3500, 3500, 3500}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::DataFileWriter w;
    for (size_t i = 0; i < row.pointCounts.size(); ++i) {
      w.AddPath(Zigzag("p" + std::to_string(i), row.pointCounts[i]));
    }
    std::string error;
    const bool loaded = Load(w, &error);
    EXPECT_EQ(loaded, *row.error == '\0') << error;
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    if (loaded) {
      EXPECT_EQ(Path_GetCount(), 4);
      EXPECT_EQ(Path_Get(3)->Samples().size(), 3500u * 255u + 1u);
      EXPECT_FALSE(Path_Get(3)->Truncated());
    } else {
      EXPECT_EQ(Path_GetCount(), 0);
    }
  }
  // Edits stop sampling at the cap rather than growing without end.
  CPath path;
  const test::PathDef def = Zigzag("edited", 4500);
  std::vector<PathPoint> points;
  for (const auto& p : def.points) points.push_back({p[0], p[1], p[2]});
  path.Load(1, true, 8, points);
  EXPECT_TRUE(path.Truncated());
  EXPECT_EQ(path.Samples().size(), CPath::kMaxSamples);
  path.SetPrecision(2);
  EXPECT_FALSE(path.Truncated());
  EXPECT_EQ(path.Samples().size(), 4500u * 3u + 1u);
}

}  // namespace

}  // namespace path_test
