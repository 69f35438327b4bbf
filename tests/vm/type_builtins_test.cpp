// The type, method and weak-reference built-ins on values scripts cannot make (int32, vectors,
// kind words with top bits, odd class names, scripts without code), the error state the silent
// numeric tests leave, and weak references whose targets the collector has freed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/weak_ref.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/language_builtins_internal.h"
#include "vm/method_binding.h"
#include "vm/scripts.h"
#include "vm/world_hooks.h"

namespace type_builtins_test {

namespace {

// The tests call the built-in handlers straight from C++, with arguments built by hand and null
// for both instances, so values no script could produce reach them. CallBuiltin runs one handler
// and fills an Outcome with the value it left and the message it raised, and the tests check both.
// The handlers also read process-wide state: the two error flags, the built-in and script tables,
// the world hooks, the global object and the collector. The plain fixture resets the flags,
// MethodTest adds its own tables and hooks, and WeakRefTest starts a collector with one root
// object. Whatever a test changes there must be put back before the next one runs.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

using test::ErrorOf;
using test::OfKind;

// Calls 'handler' with the given arguments; the result is what it left (undefined at first).
struct Outcome {
  RValue result;
  std::string error;  // message of the script exception raised, "" for none
  // Starting from undefined lets a test tell a handler that wrote nothing from one that wrote a
  // number: after a raise or a suppressed report the tests expect this value still to be here.
  Outcome() { RValue_SetUndefined(&result); }
  ~Outcome() { RValue_Free(&result); }
};
// The argument count is the vector's size, so an empty list is a call with no arguments. Nothing
// here releases the arguments; a caller that made an array for the call frees it afterwards, as
// matrixOf does.
void CallBuiltin(Outcome* out, BuiltinHandler handler, std::vector<RValue> args) {
  out->error = ErrorOf([&] {
    handler(out->result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
  });
}

// The marker text makes a result of the wrong kind, or a string value with a null pointer, fail
// the comparison with a readable message instead of being dereferenced.
std::string Text(const RValue& v) {
  return v.Kind() == kKindString && v.pRefString != nullptr ? v.pRefString->text : "<not a string>";
}

// A null className is passed on as it is; the instanceof test uses that for a struct without a
// name. The caller gets a bare pointer and has to root the object itself if a collection runs
// while it is needed.
QBObjectBase* NewStruct(const char* className) {
  QBObjectBase* o = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  o->SetClassName(className);
  return o;
}

class TypeBuiltinsTest : public ::testing::Test {
 protected:
  // With suppression off a report raises, and ErrorOf turns it into the text in Outcome::error.
  // With it on, the same report only sets g_ErrorRaised, so a flag left over from another test
  // would change what these tests see.
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
};

// ---- Type tests ----

TEST_F(TypeBuiltinsTest, TestsCompareTheKindWordOrTheKindAsEachSays) {
  const RValue int32Five = test::Int32(5);
  const RValue topBitsReal = OfKind(0x01000000u | kKindReal);  // real with a top bit set
  const struct {
    const char* what;
    BuiltinHandler handler;
    RValue value;
    double expected;
  } cases[] = {
      {"is_real of an int32", F_IsReal, int32Five, 0},
      {"is_numeric of an int32", F_IsNumeric, int32Five, 1},
      {"is_int32 of an int32", F_IsInt32, int32Five, 1},
      {"is_numeric of a ref", F_IsNumeric, test::Ref(3), 1},
      {"is_numeric of a pointer", F_IsNumeric, test::Ptr(nullptr), 0},
      {"is_vec3 of a vec3", F_IsVec3, OfKind(kKindVec3), 1},
      {"is_vec4 of a vec4", F_IsVec4, OfKind(kKindVec4), 1},
      {"is_vec4 of a vec3", F_IsVec4, OfKind(kKindVec3), 0},
      {"is_matrix of a vec44", F_IsMatrix, OfKind(kKindVec44), 1},
      {"is_matrix of a vec4", F_IsMatrix, OfKind(kKindVec4), 0},
      {"is_real reads the whole kind word", F_IsReal, topBitsReal, 0},
      {"is_numeric reads the kind alone", F_IsNumeric, topBitsReal, 1},
      {"is_struct of an object value without an object", F_IsStruct, test::Object(nullptr), 0},
      {"is_method of an object value without an object", F_IsMethod, test::Object(nullptr), 0},
      {"is_undefined of null", F_IsUndefined, OfKind(kKindNull), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o;
    CallBuiltin(&o, c.handler, {c.value});
    EXPECT_EQ(o.error, "");
    // The type tests answer with a real 0 or 1, unlike the weak-reference tests further down,
    // which answer with a bool.
    EXPECT_EQ(o.result.Kind(), kKindReal);
    EXPECT_EQ(o.result.val, c.expected);
  }
}

TEST_F(TypeBuiltinsTest, MatrixArraysNeedSixteenNumbersOfTheThreeNumberKinds) {
  // Fills an array with 'count' copies of 'item', except that position 'odd' gets 'other'; an
  // 'odd' of -1 matches no position. The array is freed only after the handler has read it.
  auto matrixOf = [](int32_t count, RValue item, int32_t odd, RValue other) {
    RefDynamicArrayOfRValue* array = ArrayCreate();
    EXPECT_TRUE(array->Resize(count));
    for (int32_t i = 0; i < count; ++i) *array->Item(i) = i == odd ? other : item;
    Outcome o;
    RValue v{};
    v.pArray = array;
    v.kind = kKindArray;
    CallBuiltin(&o, F_IsMatrix, {v});
    RValue_Free(&v);
    return o.result.val;
  };
  // An int64 at position 5 among int32 items still passes, so the sixteen items need not share one
  // kind.
  EXPECT_EQ(matrixOf(16, test::Int32(1), 5, test::Int64(2)), 1.0);
  // The ref sits in the last position, so a scan that stopped early would miss it. A lone ref
  // counts as numeric for is_numeric, but it does not count as a matrix item.
  EXPECT_EQ(matrixOf(16, test::Real(1), 15, test::Ref(2)), 0.0);
  EXPECT_EQ(matrixOf(16, test::Real(1), 0, OfKind(kKindUndefined)), 0.0);
  EXPECT_EQ(matrixOf(0, test::Real(1), -1, test::Real(1)), 0.0);
}

TEST_F(TypeBuiltinsTest, HandlersWithoutArgumentsReadUndefined) {
  const struct {
    BuiltinHandler handler;
    double expected;
  } cases[] = {{F_IsUndefined, 1}, {F_IsReal, 0}, {F_IsStruct, 0},
               {F_IsMatrix, 0},    {F_IsNan, 0},  {F_IsInfinity, 0}};
  // With an argument count of 0 the handler must not read the argument pointer; each answers as it
  // would for undefined, which is why only is_undefined gives 1.
  for (const auto& c : cases) {
    Outcome o;
    CallBuiltin(&o, c.handler, {});
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.result.val, c.expected);
  }
  Outcome t;
  CallBuiltin(&t, F_Typeof, {});
  EXPECT_EQ(Text(t.result), "undefined");
}

TEST_F(TypeBuiltinsTest, SilentNumericTestsLeaveBothErrorFlagsAsTheyWere) {
  // All four combinations are needed: a handler that cleared the raised flag would pass where it
  // starts false, and one that always switched suppression off afterwards would pass where it
  // starts false too.
  const struct {
    bool suppressed;
    bool raised;
  } states[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  const test::Str word("no number here");
  for (const auto& s : states) {
    for (BuiltinHandler handler : {F_IsNan, F_IsInfinity}) {
      SCOPED_TRACE(std::to_string(s.suppressed) + std::to_string(s.raised));
      g_SuppressErrors = s.suppressed;
      g_ErrorRaised = s.raised;
      Outcome o;
      // The text is no number, so converting it is an error inside the handler. The answer must be
      // a plain 0, with no raise even when suppression was off on entry.
      CallBuiltin(&o, handler, {word.v});
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.result.val, 0.0);
      EXPECT_EQ(g_SuppressErrors, s.suppressed);
      EXPECT_EQ(g_ErrorRaised, s.raised);
    }
  }
  // The last state of the loop left suppression on; it goes off again so that a report in the
  // calls below would raise.
  g_SuppressErrors = false;
  Outcome nan;
  CallBuiltin(&nan, F_IsNan, {test::Real(std::nan(""))});
  EXPECT_EQ(nan.result.val, 1.0);
  Outcome inf;
  // The most negative int64 becomes -2^63 as a double, which is large but finite.
  CallBuiltin(&inf, F_IsInfinity, {test::Int64(INT64_MIN)});
  EXPECT_EQ(inf.result.val, 0.0);
}

// ---- typeof and instanceof ----

TEST_F(TypeBuiltinsTest, TypeofNamesKindsScriptsCannotMake) {
  const struct {
    RValue value;
    const char* expected;
  } cases[] = {
      {test::Int32(1), "int32"},
      {OfKind(kKindVec3), "vec3"},
      {OfKind(kKindVec4), "vec4"},
      {OfKind(kKindVec44), "vec44"},
      {OfKind(kKindAccessor), "accessor"},
      {OfKind(kKindIterator), "iterator"},
      {test::Ref(2), "ref"},
      {OfKind(20), "unknown"},
  };
  for (const auto& c : cases) {
    Outcome o;
    CallBuiltin(&o, F_Typeof, {c.value});
    EXPECT_EQ(Text(o.result), c.expected);
  }
}

TEST_F(TypeBuiltinsTest, TypeofOfAnUnsetValueReportsAndLeavesTheResultUndefined) {
  Outcome thrown;
  CallBuiltin(&thrown, F_Typeof, {test::Unset()});
  EXPECT_EQ(thrown.error, "typeof : argument is unset");
  // The same call with suppression on returns normally: the only trace of the error is
  // g_ErrorRaised, and the result keeps the undefined that Outcome gave it.
  g_SuppressErrors = true;
  Outcome silent;
  CallBuiltin(&silent, F_Typeof, {test::Unset()});
  EXPECT_EQ(silent.error, "");
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(silent.result.Kind(), kKindUndefined);
}

TEST_F(TypeBuiltinsTest, InstanceofNamesStructsByTheirClass) {
  QBObjectBase* const savedGlobal = g_pGlobalObject;
  // The global object gets no class name on purpose. By name alone it would come out as
  // "<unknown>", so the expected "global" shows that the object's identity is checked first.
  QBObjectBase* global = NewStruct(nullptr);
  g_pGlobalObject = global;
  // Dropping the eleven characters of "kxl_Script_" leaves "Point" from the first name and
  // "___struct___12" from the second. What is left then gives "struct", just as the third name
  // does without any prefix.
  const struct {
    QBObjectBase* object;
    const char* expected;  // null: undefined
  } cases[] = {
      {NewStruct("kxl_Script_Point"), "Point"},
      {NewStruct("kxl_Script____struct___12"), "struct"},
      {NewStruct("___struct___3"), "struct"},
      {NewStruct("Vector"), "Vector"},
      {NewStruct("kxl_ScriptXY"), "Y"},  // ten characters compared, eleven dropped
      {NewStruct("kxl_Script"), ""},     // nothing past the end of the name is read
      {NewStruct(nullptr), "<unknown>"},
      {global, "global"},
      {QBObjectBase_Alloc(2, kKindUnset, kObjectKindAccessor, false), "accessor"},
      {QBObjectBase_Alloc(3, kKindUnset, kObjectKindProperty, false), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected != nullptr ? c.expected : "undefined");
    Outcome o;
    CallBuiltin(&o, F_Instanceof, {test::Object(c.object)});
    EXPECT_EQ(o.error, "");
    if (c.expected == nullptr) {
      EXPECT_EQ(o.result.Kind(), kKindUndefined);
    } else {
      EXPECT_EQ(Text(o.result), c.expected);
    }
  }
  // The checks in the loop are EXPECTs, which do not leave the function when they fail, so a
  // failed case still reaches this restore.
  g_pGlobalObject = savedGlobal;
}

// ---- method ----

class MethodTest : public TypeBuiltinsTest {
 protected:
  // Clearing the table first fixes the indexes the tests count on: is_real is 0, array_length is 1
  // and array_length_1d is 2. The last two share one handler, which the lookup from a method back
  // to its index depends on. The hooks are copied whole, so a test may replace any of them.
  void SetUp() override {
    TypeBuiltinsTest::SetUp();
    savedHooks_ = g_VMWorldHooks;
    CodeClearBuiltins();
    CodeRegisterBuiltin("is_real", F_IsReal, 1, false);
    CodeRegisterBuiltin("array_length", F_ArrayLength, 1, false);
    CodeRegisterBuiltin("array_length_1d", F_ArrayLength, 1, false);
  }
  void TearDown() override {
    // Scripts added by a test live in a global table; left there, they would shift the indexes the
    // next test gets.
    Script_Free();
    CodeClearBuiltins();
    g_VMWorldHooks = savedHooks_;
    TypeBuiltinsTest::TearDown();
  }
  VMWorldHooks savedHooks_;
};

// The tests compare this routine's address to see that a method carries it; the 42 is not checked.
void NativeScript(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 42);
}

TEST_F(MethodTest, FunctionNumbersTakeTheBuiltInIndexFromTheLowBits) {
  // The low 24 bits choose the built-in. INT32_MIN has them all zero and so names index 0, while
  // 0x1000003 leaves 3, one past the three registered built-ins, and gives undefined. A method
  // made from 1 reports 2, because the index is found again through the handler.
  const struct {
    int32_t n;
    int32_t index;  // -1: the result is undefined
  } cases[] = {
      {0, 0},
      {0x1000000 + 0, 0},   // bit 24 with a built-in index: still the built-in
      {INT32_MIN + 0, 0},   // any number whose low 24 bits are a built-in index
      {1, 2},               // a handler shared by two names: its last name
      {0x1000000 + 3, -1},  // bit 24 with no built-in: nothing
      {-1, -1},
      {3, -1},  // past the built-ins, below the scripts: no such code entry
      {kFunctionIdScriptBase + 7, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Outcome o;
    CallBuiltin(&o, F_Method, {OfKind(kKindUndefined), test::Real(c.n)});
    EXPECT_EQ(o.error, "");
    if (c.index < 0) {
      EXPECT_EQ(o.result.Kind(), kKindUndefined);
      continue;
    }
    ASSERT_EQ(o.result.Kind(), kKindObject);
    EXPECT_EQ(o.result.flags, 1u);
    EXPECT_EQ(Script_IndexOf(&o.result), c.index);
    Outcome self;
    // The method was made with undefined as its first argument, so there is no bound self to give
    // back.
    CallBuiltin(&self, F_MethodGetSelf, {o.result});
    EXPECT_EQ(self.result.Kind(), kKindUndefined);
  }
}

TEST_F(MethodTest, AScriptWithoutCodeIsBoundThroughItsNativeRoutine) {
  Script_Add("kxl_Script_first", 0);
  // Another script is added before this one, so the index under test is not that of the first
  // entry and a lost index would show in the checks of Script_IndexOf.
  const int32_t index = Script_Add("kxl_Script_native", INT32_MIN | 1);  // a constructor
  Script_Get(index)->nativeRecord = NativeScript;
  QBObjectBase* bound = NewStruct("kxl_Script_Point");
  Outcome o;
  CallBuiltin(&o, F_Method, {test::Object(bound), test::Real(kFunctionIdScriptBase + index)});
  ASSERT_EQ(o.error, "");
  ASSERT_EQ(o.result.Kind(), kKindObject);
  auto* ref = static_cast<CScriptRef*>(o.result.pObj);
  EXPECT_STREQ(ref->ClassName(), "method");
  EXPECT_EQ(ref->script, nullptr);
  EXPECT_EQ(ref->nativeFunction, NativeScript);
  EXPECT_NE(ref->flags & kObjectFlagConstructor, 0u);
  EXPECT_EQ(ref->prototype, Script_MethodPrototype());
  // The static struct is made once, named after the script, and kept by the script.
  QBObjectBase* statics = Script_Get(index)->methodObject;
  ASSERT_NE(statics, nullptr);
  EXPECT_STREQ(statics->ClassName(), "kxl_Script_native");
  EXPECT_EQ(ref->boundStatic.pObj, statics);
  EXPECT_EQ(Script_IndexOf(&o.result), kFunctionIdScriptBase + index);

  Outcome self;
  CallBuiltin(&self, F_MethodGetSelf, {o.result});
  ASSERT_EQ(self.result.Kind(), kKindObject);
  EXPECT_EQ(self.result.pObj, bound);

  // Binding again shares the static struct; a method given as the function keeps its routine.
  Outcome again;
  // The function argument may be a method instead of a number. The new method is unbound, yet it
  // has the same static struct and script index as the one it was made from.
  CallBuiltin(&again, F_Method, {OfKind(kKindUndefined), o.result});
  ASSERT_EQ(again.result.Kind(), kKindObject);
  EXPECT_EQ(static_cast<CScriptRef*>(again.result.pObj)->boundStatic.pObj, statics);
  EXPECT_EQ(Script_IndexOf(&again.result), kFunctionIdScriptBase + index);
}

TEST_F(MethodTest, AnInstanceTargetThatNamesNothingReportsUnlessItIsMinus16) {
  // The hook stands for a world where no target finds an object, so both calls below fail the
  // lookup and differ only in the number. TearDown puts the saved hooks back.
  g_VMWorldHooks.firstObjectOfTarget = [](int32_t, CInstance*, CInstance*) -> QBObjectBase* {
    return nullptr;
  };
  Outcome quiet;
  CallBuiltin(&quiet, F_Method, {test::Real(-16), test::Real(0)});
  EXPECT_EQ(quiet.error, "");
  EXPECT_EQ(quiet.result.Kind(), kKindObject);  // nothing is bound
  Outcome loud;
  CallBuiltin(&loud, F_Method, {test::Real(-4), test::Real(0)});
  EXPECT_EQ(loud.error, "Unable to find instance for id -4");
  EXPECT_EQ(loud.result.Kind(), kKindUndefined);
}

TEST_F(MethodTest, CallabilityOfKindsWithNoAnswerIsReported) {
  const struct {
    RValue value;
    const char* expected;
  } cases[] = {
      {OfKind(kKindVec3), "unhandled type for JS_IsCallable 4"},
      {OfKind(kKindVec4), "unhandled type for JS_IsCallable 8"},
      {OfKind(kKindVec44), "unhandled type for JS_IsCallable 9"},
      {OfKind(kKindAccessor), "unhandled type for JS_IsCallable 11"},
      {OfKind(kKindIterator), "unhandled type for JS_IsCallable 14"},
      {test::Int32(3), ""},
      {test::Object(nullptr), ""},
  };
  // Both handlers ask whether the value is callable before anything else can be answered. An int32
  // or an object value without an object is simply not callable and gives undefined silently; the
  // other kinds are reported.
  for (const auto& c : cases) {
    for (BuiltinHandler handler : {F_MethodGetIndex, F_MethodGetSelf}) {
      Outcome o;
      CallBuiltin(&o, handler, {c.value});
      EXPECT_EQ(o.error, c.expected);
      EXPECT_EQ(o.result.Kind(), kKindUndefined);
    }
  }
  const RValue notAFunction = test::Object(NewStruct("x"));
  EXPECT_EQ(Script_IndexOf(&notAFunction), -1);
}

// ---- Weak references ----

class WeakRefTest : public TypeBuiltinsTest {
 protected:
  void SetUp() override {
    TypeBuiltinsTest::SetUp();
    Thread_MarkMainThread();
    GC_Init();
    // The current and the requested setting are both cleared, since the tests look at the objects
    // as soon as GC_Collect returns.
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    // The root: an old struct in generation 4's remembered set, where every full cycle starts.
    GC_SetBirthGeneration(4);
    // Only the root is born in generation 4. The birth generation goes back to 0 on the next line,
    // so the objects a test makes later start young.
    root_ = NewStruct("root");
    GC_SetBirthGeneration(0);
    GC_Remember(4, root_);
  }
  void TearDown() override {
    // Everything the test made goes, so the suites run after it in this process start empty.
    gctest::FreeEverything();
    TypeBuiltinsTest::TearDown();
  }
  // A weak reference to 'target', kept alive by the root under 'name'.
  RValue WeakRefTo(QBObjectBase* target, const char* name) {
    Outcome o;
    CallBuiltin(&o, F_WeakRefCreate, {test::Object(target)});
    EXPECT_EQ(o.result.Kind(), kKindObject);
    // Outcome frees its result when this function returns, so the root's member is what keeps the
    // weak reference reachable. Each call needs its own name: a name used twice would replace the
    // earlier member and leave that reference to the collector.
    root_->AddObjectMember(name, o.result.pObj, kFlagsAllMember);
    return test::Object(o.result.pObj);
  }
  QBObjectBase* root_ = nullptr;
};

TEST_F(WeakRefTest, AliveTurnsFalseOnceTheCollectorFreesTheTarget) {
  QBObjectBase* kept = NewStruct("kept");
  root_->AddObjectMember("kept", kept, kFlagsAllMember);
  QBObjectBase* dropped = NewStruct("dropped");
  root_->AddObjectMember("dropped", dropped, kFlagsAllMember);
  const RValue toKept = WeakRefTo(kept, "w1");
  const RValue toDropped = WeakRefTo(dropped, "w2");
  const RValue second = WeakRefTo(dropped, "w3");
  // Both weak references to the same target are counted, but they do not keep it alive, as the
  // second collection shows.
  EXPECT_EQ(dropped->WeakRefCount(), 2u);

  RefDynamicArrayOfRValue* both = ArrayCreate();
  ASSERT_TRUE(both->Resize(2));
  *both->Item(0) = toDropped;
  *both->Item(1) = second;
  RValue bothValue{};
  bothValue.pArray = both;
  bothValue.kind = kKindArray;
  root_->AddValueMember("both", &bothValue, kFlagsAllMember);  // the root holds the array too
  // This gives up the test's own hold on the array. The member just added keeps it, so 'both' can
  // still be used below.
  RValue_Free(&bothValue);

  auto alive = [](const RValue& w) {
    Outcome o;
    CallBuiltin(&o, F_WeakRefAlive, {w});
    EXPECT_EQ(o.result.Kind(), kKindBool);
    return o.result.val != 0.0;
  };
  auto anyAlive = [&](RefDynamicArrayOfRValue* array) {
    RValue v{};
    v.pArray = array;
    v.kind = kKindArray;
    Outcome o;
    CallBuiltin(&o, F_WeakRefAnyAlive, {v});
    EXPECT_EQ(o.result.Kind(), kKindBool);
    return o.result.val != 0.0;
  };

  // The root still holds 'dropped' here, so this collection must leave the weak references to it
  // alive; otherwise the later false answers would prove nothing.
  GC_Collect();
  EXPECT_TRUE(alive(toDropped));
  EXPECT_TRUE(anyAlive(both));

  // Writing null under the same name replaces the member, and with it the one path from the root
  // to the object that is not weak.
  root_->AddNullMember("dropped", kFlagsAllMember);  // the only reference goes
  GC_Collect();
  EXPECT_EQ(dropped->tableIndex, -1);
  EXPECT_TRUE(alive(toKept));
  EXPECT_FALSE(alive(toDropped));
  EXPECT_FALSE(alive(second));
  EXPECT_FALSE(anyAlive(both));
  *both->Item(1) = toKept;
  // The first item still refers to the freed target, so a true answer shows that the search goes
  // on past a dead reference.
  EXPECT_TRUE(anyAlive(both));
  EXPECT_TRUE(GC_Validate());
}

TEST_F(WeakRefTest, AnArrayWithItemsButNoItemBlockIsInvalid) {
  RefDynamicArrayOfRValue* broken = ArrayCreate();
  broken->length = 3;  // as if the block were lost; nothing may be read
  RValue v{};
  v.pArray = broken;
  v.kind = kKindArray;
  Outcome o;
  CallBuiltin(&o, F_WeakRefAnyAlive, {v});
  EXPECT_EQ(o.error, "array passed to weak_ref_any_alive is invalid");
  EXPECT_EQ(o.result.Kind(), kKindUndefined);
  // The length goes back to 0 before the array is freed below, so that freeing does not walk three
  // items that have no block.
  broken->length = 0;
  RValue nullArray{};
  nullArray.kind = kKindArray;
  Outcome none;
  CallBuiltin(&none, F_WeakRefAnyAlive, {nullArray});
  EXPECT_EQ(none.error, "array passed to weak_ref_any_alive is invalid");
  RValue_Free(&v);
}

TEST_F(WeakRefTest, ReportsSuppressedLeaveTheResultUndefined) {
  // With suppression on, a handler goes on after its report instead of raising, so each one has to
  // return by itself without writing a result. The cases cover a missing argument and an argument
  // of the wrong kind.
  g_SuppressErrors = true;
  const test::Str text("x");
  const struct {
    BuiltinHandler handler;
    std::vector<RValue> args;
  } cases[] = {
      {F_WeakRefCreate, {}}, {F_WeakRefCreate, {test::Real(1)}},
      {F_WeakRefAlive, {}},  {F_WeakRefAnyAlive, {text.v}},
      {F_Instanceof, {}},
  };
  for (const auto& c : cases) {
    // Cleared for every case, so a flag set by the case before cannot hide a handler that reports
    // nothing.
    g_ErrorRaised = false;
    Outcome o;
    CallBuiltin(&o, c.handler, c.args);
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ(o.result.Kind(), kKindUndefined);
  }
}

}  // namespace

}  // namespace type_builtins_test
