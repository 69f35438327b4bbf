// The collision and instance query built-ins over the queries of collision_queries.h. A list
// form checks its ds_list first (a bad index is reported there and nothing is searched), then
// collects every match in one scratch vector, orders it once when asked (ascending squared
// distance from the call's reference point, computed in single precision; equal distances keep
// their collection order), and appends the ids as reals without clearing the list.
#include "instance/collision_query_builtins.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "data/ds_builtins.h"
#include "data/ds_list.h"
#include "instance/collision_queries.h"
#include "instance/object_types.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/world_hooks.h"

namespace {

constexpr double kNoone = -4.0;

void PutInstance(RValue& result, const CInstance* instance) {
  RValue_SetReal(&result, instance != nullptr ? instance->id : kNoone);
}

void PutBool(RValue& result, bool b) { RValue_SetReal(&result, b ? 1.0 : 0.0); }

struct Point {
  float x, y;
};

// Appends the hits' ids to 'list', nearest to 'from' first when 'ordered'; answers the count.
void AppendHits(RValue& result, CDS_List* list, CollisionHits& hits, bool ordered, Point from) {
  if (ordered) {
    struct Keyed {
      int32_t id;
      float distance;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    for (const CInstance* i : hits) {
      const float dx = i->x - from.x, dy = i->y - from.y;
      keyed.push_back({i->id, dx * dx + dy * dy});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.distance < b.distance; });
    for (const Keyed& k : keyed) {
      RValue v;
      RValue_SetReal(&v, k.id);
      list->Add(&v);
    }
  } else {
    for (const CInstance* i : hits) {
      RValue v;
      RValue_SetReal(&v, i->id);
      list->Add(&v);
    }
  }
  RValue_SetReal(&result, static_cast<double>(hits.size()));
}

// The arguments every shape query shares after its shape: target, precise, not-me; then, for
// the list forms, the list and the ordering switch.
struct QueryArgs {
  int32_t target;
  bool prec;
  bool notme;
  int32_t list;
  bool ordered;
};

// The single forms have no list arguments: the accessors would reject reading past them.
QueryArgs ReadQueryArgs(int32_t argc, const RValue* args, int32_t at, bool listed) {
  QueryArgs q{ArgGetInt32(argc, args, at), ArgGetBool(argc, args, at + 1),
              ArgGetBool(argc, args, at + 2), -1, false};
  if (listed) {
    q.list = ArgGetInt32(argc, args, at + 3);
    q.ordered = ArgGetBool(argc, args, at + 4);
  }
  return q;
}

// Runs 'query(list)' as a single answer or, with 'listed', into the ds_list of 'q.list'.
template <typename Query>
void Answer(RValue& result, bool listed, const QueryArgs& q, Point from, Query&& query) {
  if (!listed) {
    PutInstance(result, query(nullptr));
    return;
  }
  CDS_List* list = DsList_GetChecked(q.list);
  if (list == nullptr) return;
  CollisionHits hits;
  query(&hits);
  AppendHits(result, list, hits, q.ordered, from);
}

float F(int32_t argc, const RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }

// collision_point and collision_point_list.
template <bool kListed>
void CollisionPoint(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const float x = F(argc, args, 0), y = F(argc, args, 1);
  const QueryArgs q = ReadQueryArgs(argc, args, 2, kListed);
  Answer(result, kListed, q, {x, y}, [&](CollisionHits* hits) {
    return Command_CollisionPoint(self, x, y, q.target, q.prec, q.notme, hits);
  });
}

template <bool kListed>
void CollisionCircle(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const float x = F(argc, args, 0), y = F(argc, args, 1), r = F(argc, args, 2);
  const QueryArgs q = ReadQueryArgs(argc, args, 3, kListed);
  Answer(result, kListed, q, {x, y}, [&](CollisionHits* hits) {
    return Command_CollisionShape(self, x - r, y - r, x + r, y + r, q.target, q.prec, q.notme,
                                  hits);
  });
}

using BoxQuery = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool,
                                CollisionHits*);

// The queries of two corners: rectangle and ellipse order by the box's centre, the line by its
// first end.
template <bool kListed, BoxQuery kQuery, bool kFromCentre>
void CollisionBox(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const float x1 = F(argc, args, 0), y1 = F(argc, args, 1);
  const float x2 = F(argc, args, 2), y2 = F(argc, args, 3);
  const QueryArgs q = ReadQueryArgs(argc, args, 4, kListed);
  const Point from = kFromCentre ? Point{(x1 + x2) / 2, (y1 + y2) / 2} : Point{x1, y1};
  Answer(result, kListed, q, from, [&](CollisionHits* hits) {
    return kQuery(self, x1, y1, x2, y2, q.target, q.prec, q.notme, hits);
  });
}

// instance_position and instance_place with their list forms: x, y, obj[, list, ordered].
template <bool kListed, bool kPlace>
void InstanceAt(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const float x = F(argc, args, 0), y = F(argc, args, 1);
  QueryArgs q{ArgGetInt32(argc, args, 2), false, false, -1, false};
  if (kListed) {
    q.list = ArgGetInt32(argc, args, 3);
    q.ordered = ArgGetBool(argc, args, 4);
  }
  Answer(result, kListed, q, {x, y}, [&](CollisionHits* hits) {
    return kPlace ? Command_InstancePlace(self, x, y, q.target, hits)
                  : Command_InstancePosition(x, y, q.target, hits);
  });
}

// Whether the value lies on the snap grid: within 0.001 of a multiple (ties to even).
bool OnGrid(double value, double snap) {
  return snap <= 0.0 || std::fabs(value - std::nearbyint(value / snap) * snap) < 0.001;
}

}  // namespace

// ---- Shape queries ----

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CollisionPoint<false>(result, self, argc, args);
}
void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                          RValue* args) {
  CollisionPoint<true>(result, self, argc, args);
}
void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int32_t argc,
                          RValue* args) {
  CollisionBox<false, Command_CollisionRectangle, true>(result, self, argc, args);
}
void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                              RValue* args) {
  CollisionBox<true, Command_CollisionRectangle, true>(result, self, argc, args);
}
void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CollisionCircle<false>(result, self, argc, args);
}
void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                           RValue* args) {
  CollisionCircle<true>(result, self, argc, args);
}
void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int32_t argc,
                        RValue* args) {
  CollisionBox<false, Command_CollisionShape, true>(result, self, argc, args);
}
void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                            RValue* args) {
  CollisionBox<true, Command_CollisionShape, true>(result, self, argc, args);
}
void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  CollisionBox<false, Command_CollisionLine, false>(result, self, argc, args);
}
void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                         RValue* args) {
  CollisionBox<true, Command_CollisionLine, false>(result, self, argc, args);
}

// ---- Position and placement ----

void F_InstancePosition(RValue& result, CInstance* self, CInstance*, int32_t argc,
                        RValue* args) {
  InstanceAt<false, false>(result, self, argc, args);
}
void F_InstancePositionList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                            RValue* args) {
  InstanceAt<true, false>(result, self, argc, args);
}
void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  InstanceAt<false, true>(result, self, argc, args);
}
void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int32_t argc,
                         RValue* args) {
  InstanceAt<true, true>(result, self, argc, args);
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  PutBool(result, Place_Free(self, F(argc, args, 0), F(argc, args, 1)));
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const int32_t target = argc > 2 ? ArgGetInt32(argc, args, 2) : kTargetAll;
  PutBool(result, Command_PlaceEmpty(self, F(argc, args, 0), F(argc, args, 1), target));
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args) {
  const int32_t target = CollisionQuery_ResolveTarget(self, other, ArgGetInt32(argc, args, 2));
  PutBool(result, target != static_cast<int32_t>(kNoone) &&
                      Command_PlaceMeeting(self, target, F(argc, args, 0), F(argc, args, 1)));
}

// Self's position on the grid of (hsnap, vsnap); a snap of zero or less is not tested. A caller
// that is not an instance has no position and answers false.
void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!Object_IsInstance(self)) {
    PutBool(result, false);
    return;
  }
  PutBool(result, OnGrid(self->x, ArgGetReal(argc, args, 0)) &&
                      OnGrid(self->y, ArgGetReal(argc, args, 1)));
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  PutBool(result, !Command_PositionMeeting(F(argc, args, 0), F(argc, args, 1), kTargetAll));
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args) {
  RValue_SetBool(&result, Position_Meeting(self, other, F(argc, args, 0), F(argc, args, 1),
                                           ArgGetInt32(argc, args, 2)));
}

// ---- Look-ups ----

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  PutInstance(result,
              Command_InstanceNearest(F(argc, args, 0), F(argc, args, 1), ArgGetInt32(argc, args, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  PutInstance(result, Command_InstanceFurthest(F(argc, args, 0), F(argc, args, 1),
                                               ArgGetInt32(argc, args, 2)));
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args) {
  PutBool(result, Instance_Exists(self, other, ArgGetInt32(argc, args, 0)));
}

// The n-th instance, counted from 0 in walk order, that is not gone.
void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args) {
  const int32_t n = ArgGetInt32(argc, args, 1);
  CInstance* found = nullptr;
  if (n >= 0) {
    int32_t k = 0;
    CInstanceIterator it(ArgGetInt32(argc, args, 0), self, other);
    for (QBObjectBase* o; found == nullptr && (o = it.Next()) != nullptr; it.Advance()) {
      if (!Object_IsInstance(o)) continue;
      auto* i = static_cast<CInstance*>(o);
      if ((i->instanceFlags & kInstanceFlagsSkipped) != 0) continue;
      if (k++ == n) found = i;
    }
  }
  PutInstance(result, found);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args) {
  RValue_SetReal(&result, Instance_Number(self, other, ArgGetInt32(argc, args, 0)));
}

namespace {

constexpr BuiltinDef kQueryBuiltins[] = {
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"collision_point", F_CollisionPoint, 5},
    {"collision_point_list", F_CollisionPointList, 7},
    {"collision_rectangle", F_CollisionRectangle, 7},
    {"collision_rectangle_list", F_CollisionRectangleList, 9},
    {"collision_circle", F_CollisionCircle, 6},
    {"collision_circle_list", F_CollisionCircleList, 8},
    {"collision_ellipse", F_CollisionEllipse, 7},
    {"collision_ellipse_list", F_CollisionEllipseList, 9},
    {"collision_line", F_CollisionLine, 7},
    {"collision_line_list", F_CollisionLineList, 9},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_position_list", F_InstancePositionList, 5},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_place_list", F_InstancePlaceList, 5},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
};

}  // namespace

void CollisionQuery_RegisterBuiltins() {
  CodeRegisterBuiltins(kQueryBuiltins, std::size(kQueryBuiltins));
}
