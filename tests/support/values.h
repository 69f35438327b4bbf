// Builders of script values for tests, the message of a thrown run-time error, and the release
// of every collectable object a test program made (error structs, prototypes) before it exits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "value/array.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/scripts.h"
#include "support/object_cleanup.h"

namespace test {

// ---- Values that hold no reference ----

inline RValue Real(double d) {
  RValue v{};
  v.val = d;
  v.kind = kKindReal;
  return v;
}
inline RValue Bool(bool b) {
  RValue v{};
  v.val = b ? 1.0 : 0.0;
  v.kind = kKindBool;
  return v;
}
inline RValue Int32(int32_t i) {
  RValue v{};
  v.v32 = i;
  v.kind = kKindInt32;
  return v;
}
inline RValue Int64(int64_t i) {
  RValue v{};
  v.v64 = i;
  v.kind = kKindInt64;
  return v;
}
inline RValue Ref(int32_t i) {
  RValue v{};
  v.v32 = i;
  v.kind = kKindRef;
  return v;
}
inline RValue Ptr(void* p) {
  RValue v{};
  v.ptr = p;
  v.kind = kKindPtr;
  return v;
}
// Any kind word with a raw 64-bit payload (no reference taken, whatever the kind).
inline RValue OfKind(uint32_t kind, int64_t payload = 0) {
  RValue v{};
  v.v64 = payload;
  v.kind = kind;
  return v;
}
// An object value that does not pass the write barrier (the caller keeps the object alive).
inline RValue Object(QBObjectBase* o) {
  RValue v{};
  v.pObj = o;
  v.kind = kKindObject;
  return v;
}
inline RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}
inline RValue Unset() {
  RValue v{};
  v.kind = kKindUnset;
  return v;
}

// ---- Strings ----

// A string value owning one reference of a new record holding a copy of 'text'; null text gives
// a string value without a record. The caller releases it or hands the reference on (into an
// array item, say).
inline RValue StringValue(const char* text) {
  RValue v{};
  v.pRefString =
      text != nullptr ? RefString_Create(text, static_cast<int32_t>(std::strlen(text))) : nullptr;
  v.kind = kKindString;
  return v;
}

// A string value (as StringValue) that releases its record when it goes out of scope.
struct Str {
  explicit Str(const char* text) : v(StringValue(text)) {}
  ~Str() { RValue_Free(&v); }
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  RValue v;
};

// ---- Thrown values ----

// The text of string member 'name' of object value 'v', or "" when it has none.
inline std::string MemberText(const RValue& v, const char* name) {
  if (v.Kind() != kKindObject || v.pObj == nullptr) return "";
  bool found = false;
  const RValue* cell = Object_GetMemberIfExists(v.pObj, name, &found);
  if (!found || cell == nullptr || cell->Kind() != kKindString || cell->pRefString == nullptr ||
      cell->pRefString->text == nullptr) {
    return "";
  }
  return cell->pRefString->text;
}

// What a thrown error says: a run-time error's struct gives its "message"; a script error
// object (class "Error") gives "<name>: <message>", e.g. "ReferenceError: x is not set". Any
// other thrown value gives a text no expected message matches, so that a test expecting an
// error sees the difference.
inline std::string ErrorMessage(const RValue& thrown) {
  if (Exception_IsErrorStruct(&thrown)) return Exception_MessageText(&thrown);
  if (thrown.Kind() == kKindObject && thrown.pObj != nullptr && thrown.pObj->ClassName() != nullptr &&
      std::strcmp(thrown.pObj->ClassName(), "Error") == 0) {
    return MemberText(thrown, "name") + ": " + MemberText(thrown, "message");
  }
  return "<not an error: " + Exception_MessageText(&thrown) + ">";
}

// Runs 'f' and returns the message of the script exception it raised ("" when none); the thrown
// value is freed.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (QBKXLException& e) {
    std::string text = ErrorMessage(e.value);
    RValue_Free(&e.value);
    return text;
  }
  return "";
}

// ---- Collectable objects ----

// Whether a test defined in 'file' ran in this program. A test program links every test file of
// its folder, so an environment a file registers acts only when one of that file's tests ran.
inline bool RanTestOf(const char* file) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(j);
      if (info.should_run() && std::string_view(info.file()) == file) return true;
    }
  }
  return false;
}

// Register in a test file; it runs after the last test when one of that file's tests ran, and
// only once per program however many files registered it:
//   ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);
class FreeObjectsAtExit : public ::testing::Environment {
 public:
  explicit FreeObjectsAtExit(const char* file = __builtin_FILE()) : file_(file) {}
  void TearDown() override {
    static bool freed = false;
    if (freed || !RanTestOf(file_)) return;
    freed = true;
    FreeCollectableObjects();
  }

 private:
  const char* file_;
};

}  // namespace test
