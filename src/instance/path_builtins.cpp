// Thin handlers over the path table and CPath (instance/path.h): path and point indices are read
// as 32-bit integers, coordinates, speeds, angles and fractions as floats.
#include "instance/path_builtins.h"

#include <iterator>

#include "instance/instance_state.h"
#include "instance/path.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// Lets scripts work on the path table by turning each call's arguments into a table lookup and one
// CPath or table call. Most handlers resolve the path index in argument 0 here on every call and
// keep no pointer between calls, so a deleted path simply comes back as null the next time.
// Getters put their answer in `result`; handlers that leave that parameter unnamed never touch the
// value the caller passed in. The table at the end binds script names to handlers and is handed
// over once by Path_RegisterBuiltins.
CPath* PathArg(int32_t argc, const RValue* args, int32_t index = 0) {
  return Path_Get(ArgGetInt32(argc, args, index));
}

void F_PathExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Path_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

// Needs no null check of its own, because Path_GetName answers "<undefined>" for an index that
// names no path.
void F_PathGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValueSetRefString(&result, Path_GetName(ArgGetInt32(argc, args, 0)));
}

// A length is never negative, so -1 can only mean a missing path, while a path without extent
// answers 0.
void F_PathGetLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetLength() : -1.0);
}

void F_PathGetKind(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetKind() : -1.0);
}

// A missing path and an open one both answer 0; a script that must tell them apart has to ask
// path_exists.
void F_PathGetClosed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr && p->GetClosed() ? 1.0 : 0.0);
}

void F_PathGetPrecision(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetPrecision() : -1.0);
}

void F_PathGetNumber(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetNumber() : -1.0);
}

// The member pointer picks the PathPoint field at compile time, so one body serves x, y and speed.
// A missing path answers -1, but a point index out of range on an existing path gives GetPoint's
// fallback: 0 for x and y, 1 for speed.
template <float PathPoint::*Field>
void F_PathGetPointField(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetPoint(ArgGetInt32(argc, args, 1)).*Field : -1.0);
}

template <float PathPoint::*Field>
void F_PathGetPositionField(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CPath* p = PathArg(argc, args);
  RValue_SetReal(&result, p != nullptr ? p->GetPosition(ArgGetFloat(argc, args, 1)).*Field : -1.0);
}

void F_PathSetKind(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The cast wraps a negative kind, so -1 reaches SetKind as 4294967295. The kind argument is read
  // only once the path is found.
  if (CPath* p = PathArg(argc, args)) p->SetKind(static_cast<uint32_t>(ArgGetInt32(argc, args, 1)));
}

void F_PathSetClosed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->SetClosed(ArgGetBool(argc, args, 1));
}

// The value needs no range check here, since SetPrecision clamps it to 0..8: 12 is stored as 8.
void F_PathSetPrecision(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->SetPrecision(ArgGetInt32(argc, args, 1));
}

void F_PathAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Path_Add());
}

void F_PathDuplicate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // Checking first means a missing source is reported and answers 0, so Path_Duplicate's own -1
  // for that case does not reach the script.
  if (!Path_Exists(index)) {
    ReportErrorText("Trying to duplicate non-existing path.");
    RValue_SetReal(&result, 0.0);
    return;
  }
  RValue_SetReal(&result, Path_Duplicate(index));
}

void F_PathAssign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The target comes first, the source second. Path_Assign returns only success or failure, so
  // this one message covers a missing source, an index out of range and a path assigned to itself.
  if (!Path_Assign(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1))) {
    ReportErrorText("Error assigning a path.");
  }
}

void F_PathAppend(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CPath* target = PathArg(argc, args, 0);
  if (target == nullptr) {
    ReportErrorText("Appending to non-existing path.");
    return;
  }
  // Looked up only after the target is known to exist, so when both are missing just the target is
  // reported. Both indices may name the same path, in which case Append receives its own object.
  const CPath* source = PathArg(argc, args, 1);
  if (source == nullptr) {
    ReportErrorText("Appending a non-existing path.");
    return;
  }
  target->Append(source);
}

void F_PathDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!Path_Delete(ArgGetInt32(argc, args, 0))) {
    ReportErrorText("Trying to delete non-existing path.");
    RValue_SetReal(&result, 0.0);
    return;
  }
  RValue_SetReal(&result, 1.0);
}

void F_PathAddPoint(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) {
    // AddPoint's return value is dropped, so the script gets no index back.
    p->AddPoint(ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3));
  }
}

void F_PathInsertPoint(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) {
    // Argument 1 is the point index, which moves x, y and speed one place further along than in
    // path_add_point. The index is passed on as read.
    p->InsertPoint(ArgGetInt32(argc, args, 1), ArgGetFloat(argc, args, 2),
                   ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4));
  }
}

void F_PathChangePoint(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) {
    p->ChangePoint(ArgGetInt32(argc, args, 1), ArgGetFloat(argc, args, 2),
                   ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4));
  }
}

void F_PathDeletePoint(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->DeletePoint(ArgGetInt32(argc, args, 1));
}

// Empties the path but leaves its table slot in place, so path_exists still answers 1 and the
// index stays usable.
void F_PathClearPoints(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->Clear();
}

void F_PathReverse(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->Reverse();
}

void F_PathMirror(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->Mirror();
}

void F_PathFlip(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->Flip();
}

void F_PathRotate(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) p->Rotate(ArgGetFloat(argc, args, 1));
}

void F_PathRescale(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) {
    p->Rescale(ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
  }
}

void F_PathShift(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CPath* p = PathArg(argc, args)) {
    p->Shift(ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
  }
}

// path_start(path, speed, endaction, absolute): scale 1, orientation 0.
void F_PathStart(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  if (!Object_IsInstance(self)) return;
  // The script's last two arguments trade places on the way: the negated absolute flag is passed
  // before the end action. With absolute true the call receives false. The path index is not
  // looked up here.
  CInstance_StartPath(self, ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), 1.0f, 0.0f,
                      !ArgGetBool(argc, args, 3), ArgGetInt32(argc, args, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  if (!Object_IsInstance(self)) return;
  // Goes through the same call as path_start, with index -1, which names no path, and speed 0.
  CInstance_StartPath(self, -1, 0.0f, 1.0f, 0.0f, false, 0);
}

// Each count is one more than the highest argument index its handler reads: path_insert_point
// reads 0 to 4 and is registered with 5. Change both together.
constexpr BuiltinDef kPathBuiltins[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGetLength, 1},
    {"path_get_kind", F_PathGetKind, 1},
    {"path_get_closed", F_PathGetClosed, 1},
    {"path_get_precision", F_PathGetPrecision, 1},
    {"path_get_number", F_PathGetNumber, 1},
    {"path_get_point_x", F_PathGetPointField<&PathPoint::x>, 2},
    {"path_get_point_y", F_PathGetPointField<&PathPoint::y>, 2},
    {"path_get_point_speed", F_PathGetPointField<&PathPoint::speed>, 2},
    {"path_get_x", F_PathGetPositionField<&PathPoint::x>, 2},
    {"path_get_y", F_PathGetPositionField<&PathPoint::y>, 2},
    {"path_get_speed", F_PathGetPositionField<&PathPoint::speed>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathInsertPoint, 5},
    {"path_change_point", F_PathChangePoint, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathClearPoints, 1},
    {"path_reverse", F_PathReverse, 1},
    {"path_mirror", F_PathMirror, 1},
    {"path_flip", F_PathFlip, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathRescale, 3},
    {"path_shift", F_PathShift, 3},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
};

}  // namespace

// The count is taken from the array, so a new row is registered without any other edit.
void Path_RegisterBuiltins() { CodeRegisterBuiltins(kPathBuiltins, std::size(kPathBuiltins)); }
