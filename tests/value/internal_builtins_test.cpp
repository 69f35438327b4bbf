// The internal built-ins: literals, new (through a script id, a method and a construct
// routine), delete, the unhandled-exception handler's setter, accessor objects and their calls,
// error objects, static copying and the small value makers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace internal_builtins_test {

namespace {

// The pointer is not read again. The call in its initialiser is what counts, and because the
// variable has namespace scope it runs during static initialisation, without a test having to ask
// for it.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

RValue Real(double d) {
  RValue v{};
  v.val = d;
  v.kind = kKindReal;
  return v;
}

// The returned value holds the new string's first reference. Copying an RValue as a plain struct
// takes no further count, so a test frees such a string once, whichever copy it goes through.
RValue Str(const char* text) {
  RValue v{};
  v.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  v.kind = kKindString;
  return v;
}

// Wraps the bare pointer: no count is taken and no write barrier runs, so the result is no more
// than a view of an object that something else keeps.
RValue Obj(QBObjectBase* o) {
  RValue v{};
  v.pObj = o;
  v.kind = kKindObject;
  return v;
}

RValue Undefined() {
  RValue v;
  RValue_SetUndefined(&v);
  return v;
}

// The 'found' flag decides, not the cell pointer, so an absent member comes back as null. The
// result points at the object's own cell. Copy out what is needed before storing members again, as
// the cached-method test does with 'method'.
const RValue* Member(QBObjectBase* o, const char* name) {
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(o, name, &found);
  return found ? cell : nullptr;
}

std::string MemberText(QBObjectBase* o, const char* name) {
  const RValue* v = Member(o, name);
  return v != nullptr && v->Kind() == kKindString && v->pRefString != nullptr ? v->pRefString->text
                                                                             : "<none>";
}

// The message of whatever 'fn' raised, or "" when it raised nothing.
template <typename Fn>
std::string Raised(Fn&& fn) {
  // Only QBKXLException is caught. A C++ exception of another type passes through to the test
  // framework and fails the test there.
  try {
    fn();
  } catch (QBKXLException& e) {
    // A run-time error's struct, or an error object: both carry "message".
    std::string text = e.value.Kind() == kKindObject && e.value.pObj != nullptr
                           ? MemberText(e.value.pObj, "message")
                           : Exception_MessageText(&e.value);
    // The text has been copied into a std::string by now. Releasing first could drop the last
    // reference to the string it is read from.
    RValue_Release(&e.value);
    return text;
  }
  return "";
}

// ---- Probes run by constructors and accessors ----

struct Seen {
  int calls = 0;
  QBObjectBase* self = nullptr;
  QBObjectBase* other = nullptr;
  std::vector<double> args;
};
// Built-in handlers are plain function pointers with no room for test data, so the probes report
// through this global. SetUp replaces it with a fresh Seen. A test that needs a clean count
// halfway resets it itself.
Seen g_seen;

// 'calls' adds up over a test, while self, other and args describe the latest call alone. The
// returned 5 is the value the accessor test expects to read back through its getter.
void F_SeeCall(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  ++g_seen.calls;
  g_seen.self = reinterpret_cast<QBObjectBase*>(self);
  g_seen.other = reinterpret_cast<QBObjectBase*>(other);
  g_seen.args.clear();
  for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(RValueToReal(&args[i]));
  result = Real(5);
}

// arg(i): the calling script's argument i.
void F_Arg(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t i = ArgGetInt32(argc, args, 0);
  // VM_Args and VM_ArgCount belong to the running script, while args holds this built-in's own
  // arguments. An index outside the script's arguments leaves 'result' as the caller set it.
  if (i >= 0 && i < VM_ArgCount) RValue_Assign(&result, &VM_Args[i]);
}

// The names must match the operands of the call.i instructions in ScriptFixture's assembly text,
// and SetUp passes the number of rows as a literal 2. A new probe needs that count raised as well.
const BuiltinDef kProbes[] = {{"seeCall", F_SeeCall, -1}, {"arg", F_Arg, 1}};

class InternalBuiltinsTest : public ::testing::Test {
 protected:
  // Each test starts from the same state: errors are reported, nothing is recorded, the built-in
  // table is emptied and filled again, and a new global object exists. The table is cleared first
  // because the previous test's registrations would otherwise still be there.
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_seen = Seen{};
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    CodeRegisterBuiltins(kProbes, 2);
    Global_Create(4);
  }
  // Runs after a failed ASSERT too, so a test that returned early with g_SuppressErrors set does
  // not silence the next one. The handler is reset because the first call in the setter test
  // expects to get undefined back.
  void TearDown() override {
    g_SuppressErrors = false;
    Global_Forget();
    Exception_Reset();
    RValue_SetUndefined(&g_UnhandledExceptionHandler);
    // A script call, or an exception thrown out of one, that left its frame behind shows up here,
    // in the test that caused it.
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    CodeClearBuiltins();
  }
};

// ---- Literals ----

TEST_F(InternalBuiltinsTest, ArrayLiteralHoldsItsArgumentsAndLeavesNoOwner) {
  RValue args[3] = {Real(1), Str("two"), Real(3)};
  // An arbitrary mark. The handler must put it back afterwards, and the new array must not take it
  // as its owner: a->owner is 0 below, not 1234.
  g_CurrentArrayOwner = 1234;
  RValue result = Undefined();
  F_NewKXLArray(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(g_CurrentArrayOwner, 1234);  // restored
  ASSERT_EQ(result.Kind(), kKindArray);
  RefDynamicArrayOfRValue* a = result.pArray;
  ASSERT_EQ(a->length, 3);
  EXPECT_EQ(a->Item(0)->val, 1.0);
  EXPECT_STREQ(a->Item(1)->pRefString->text, "two");
  EXPECT_EQ(a->Item(2)->val, 3.0);
  EXPECT_EQ(a->owner, 0);
  EXPECT_EQ(args[1].pRefString->refs, 2);  // the item holds its own reference
  // Gives up the argument's reference. The count goes from 2 to 1, and the one left is the array
  // item's.
  RValue_Free(&args[1]);
  g_CurrentArrayOwner = 0;
}

TEST_F(InternalBuiltinsTest, StructLiteralMembersAreEnumerableConfigurableAndWritable) {
  // Arguments alternate between name and value, so four of them make two members: a = 1 and b =
  // "x".
  RValue args[4] = {Str("a"), Real(1), Str("b"), Str("x")};
  RValue result = Undefined();
  F_NewObject(result, nullptr, nullptr, 4, args);
  ASSERT_EQ(result.Kind(), kKindObject);
  QBObjectBase* s = result.pObj;
  EXPECT_STREQ(s->ClassName(), "Object");
  EXPECT_EQ(s->prototype, nullptr);
  EXPECT_EQ(s->HookGetOwn(), JS_GetOwnProperty);
  ASSERT_NE(Member(s, "a"), nullptr);
  EXPECT_EQ(Member(s, "a")->val, 1.0);
  EXPECT_EQ(Member(s, "a")->flags, kFlagsAllMember);
  EXPECT_EQ(MemberText(s, "b"), "x");
  EXPECT_EQ(Member(s, "b")->flags, kFlagsAllMember);
  for (RValue& v : args) RValue_Free(&v);
}

// A member value that refers to an object passes the write barrier with the new struct as the
// holder: a struct born older than the object it holds puts that object in the remembered set.
// A plain number member leaves the sets alone.
TEST_F(InternalBuiltinsTest, StructLiteralHoldingAYoungerObjectPassesTheBarrier) {
  QBObjectBase* young = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  ASSERT_EQ(young->generation, 0);
  RValue child{};
  child.pObj = young;
  child.kind = kKindObject;
  RValue args[4] = {Str("n"), Real(5), Str("child"), child};
  // Taken before the literal is built, because the check further down is on the difference. The
  // set may already hold entries from elsewhere.
  const uint32_t rememberedBefore = g_GCGenerations[0].set.Count();
  // Objects allocated from here on are born in generation 2, so the new struct is older than
  // 'young', which was allocated in generation 0 above. Without this both would be equally young
  // and the barrier would have nothing to record.
  GC_SetBirthGeneration(2);
  RValue result = Undefined();
  F_NewObject(result, nullptr, nullptr, 4, args);
  // Put back before the first ASSERT, which could leave the test early and let later tests
  // allocate old objects.
  GC_SetBirthGeneration(0);
  ASSERT_EQ(result.Kind(), kKindObject);
  QBObjectBase* holder = result.pObj;
  EXPECT_EQ(holder->generation, 2);
  ASSERT_NE(Member(holder, "child"), nullptr);
  EXPECT_EQ(Member(holder, "child")->pObj, young);
  EXPECT_EQ(Member(holder, "n")->val, 5.0);
  // The two objects land in different sets: the generation 0 object in the set of entry 0, and its
  // generation 2 holder in the set of entry 1.
  EXPECT_TRUE(g_GCGenerations[0].set.Contains(young));
  EXPECT_TRUE(g_GCGenerations[1].set.Contains(holder));
  // One more, for 'child'. The number member n = 5 added nothing.
  EXPECT_EQ(g_GCGenerations[0].set.Count(), rememberedBefore + 1);
  EXPECT_EQ(ContextStackTop(), nullptr) << "the holder is off the context stack again";
  // Takes both objects out again, so that the sets do not carry this test's entries into later
  // ones.
  g_GCGenerations[0].set.Erase(young);
  g_GCGenerations[1].set.Erase(holder);
  RValue_Free(&args[0]);
  RValue_Free(&args[2]);
}

// A literal naming one member twice keeps the later value, whatever the kinds of the two: the
// earlier value is released (a string's count drops back) and the member stays one member.
TEST_F(InternalBuiltinsTest, StructLiteralWithARepeatedNameKeepsTheLaterValue) {
  // One struct serves both rows that need an object. It is not counted like a string, so the
  // cleanup loop at the end of each row leaves it alone.
  QBObjectBase* child = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  const struct {
    const char* name;
    RValue first;
    RValue second;
    uint32_t kind;
  } rows[] = {
      {"number over number", Real(1), Real(2), kKindReal},
      {"string over number", Real(1), Str("later"), kKindString},
      {"number over string", Str("earlier"), Real(2), kKindReal},
      {"string over string", Str("earlier"), Str("later"), kKindString},
      {"number over struct", Obj(child), Real(2), kKindReal},
      {"struct over string", Str("earlier"), Obj(child), kKindObject},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Three pairs but two names. The pair z = 9 follows the repeated k, so the checks also show
    // that replacing a value does not disturb the members written after it.
    RValue args[6] = {Str("k"), r.first, Str("k"), r.second, Str("z"), Real(9)};
    RValue result = Undefined();
    F_NewObject(result, nullptr, nullptr, 6, args);
    ASSERT_EQ(result.Kind(), kKindObject);
    QBObjectBase* s = result.pObj;
    EXPECT_EQ(s->varMap.Count(), 2);
    const RValue* k = Member(s, "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Kind(), r.kind);
    EXPECT_EQ(k->flags, kFlagsAllMember);
    if (r.kind == kKindString) {
      // The member shares the argument's string instead of copying its text, hence the pointer
      // comparison and the count of 2.
      EXPECT_EQ(k->pRefString, args[3].pRefString);
      EXPECT_EQ(args[3].pRefString->refs, 2);  // the argument's and the member's
    } else if (r.kind == kKindObject) {
      EXPECT_EQ(k->pObj, child);
    } else {
      EXPECT_EQ(k->val, 2.0);
    }
    // Storing the earlier string raised its count to 2, and replacing it brought the count back to
    // 1, the argument's own. A 2 here would mean the replaced value was leaked.
    if (args[1].Kind() == kKindString) {
      EXPECT_EQ(args[1].pRefString->refs, 1) << "the replaced value's reference is released";
    }
    EXPECT_EQ(Member(s, "z")->val, 9.0);
    // The strings in 'rows' are the same ones, held without a count of their own. Freeing them
    // through args is the only free they get, and the row's copies must not be read afterwards.
    for (RValue& v : args) {
      if (v.Kind() == kKindString) RValue_Free(&v);
    }
  }
}

// ---- new ----

// One script "kxl_Script_Point" whose code calls seeCall(argument0) and returns.
class ScriptFixture {
 public:
  // Undoes Load, scripts first, then the code, then the string table. The fixture is a local of
  // the test body, so this runs before TearDown and also when an ASSERT returns early.
  ~ScriptFixture() {
    Script_Free();
    Code_Unload();
    test::StringTableImage::Clear();
  }
  // Builds a code chunk in memory and loads it the way a real one is loaded. It reports failure by
  // returning false, since an ASSERT in a helper would not stop the calling test; callers wrap it
  // in ASSERT_TRUE.
  bool Load() {
    Script_Init();
    Script_Add("kxl_Script_Point", 1);
    // The first exit.i is the whole of "main". From the label 'point' on, the code pushes 0,
    // converts it to a variable, calls arg(0), hands the result to seeCall and discards what that
    // returns. With a script argument of 7, g_seen.args becomes {7}.
    program_ = test::Assemble(
        "exit.i\npoint:\npush.i 0\nconv.i.v\ncall.i arg 1\ncall.i seeCall 1\npopz.v\nexit.i\n");
    if (!program_.ok()) return false;
    std::vector<test::CodeEntryDef> entries(2);
    entries[0].name = "main";
    entries[0].bytecode = program_.bytes;
    entries[1].name = "kxl_Script_Point";
    // The script has no bytecode of its own. It names entry 0 as its parent and starts at the
    // offset of the label 'point' inside that entry's code.
    entries[1].parent = 0;
    entries[1].argWord = 1;
    entries[1].startOffset = program_.labels["point"];
    chunk_ = test::BuildCodeChunk(entries, true);
    std::string error;
    if (!Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset,
                   chunk_.payloadSize, true, &error)) {
      return false;
    }
    // Comes last, when both the script registered above and the loaded code exist.
    Script_Prepare();
    return true;
  }

 private:
  test::AsmProgram program_;
  // Kept as a member because Code_Load is given a pointer into its image. A local would be gone as
  // soon as Load returned, while the code is still in use.
  test::CodeChunkImage chunk_;
};

TEST_F(InternalBuiltinsTest, NewWithAScriptIdCachesItsMethodInTheGlobalObject) {
  ScriptFixture scripts;
  ASSERT_TRUE(scripts.Load());
  // The method made for a script id is not marked as a constructor: with errors suppressed the
  // report is skipped and the function still runs with the new struct as self.
  g_SuppressErrors = true;
  QBObjectBase* caller = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // 100000 is the id of the script at index 0, the one Script_Get(0) returns in the statics test.
  // The 7 after it is the first argument the constructor sees.
  RValue args[2] = {Real(100000), Real(7)};
  RValue first = Undefined();
  F_NewKXLObject(first, reinterpret_cast<CInstance*>(caller), nullptr, 2, args);
  // Suppressing errors skips the report, but the flag is still set.
  EXPECT_TRUE(g_ErrorRaised);
  ASSERT_EQ(first.Kind(), kKindObject);
  EXPECT_STREQ(first.pObj->ClassName(), "kxl_Script_Point");
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.self, first.pObj);
  // The script id is consumed by 'new' and is not passed on, so the constructor sees one argument,
  // not two.
  EXPECT_EQ(g_seen.args, std::vector<double>{7});
  // The member is named "Point", the script's name without its "kxl_Script_" prefix, while the new
  // struct's class name keeps the full name.
  const RValue* cached = Member(g_pGlobalObject, "Point");
  ASSERT_NE(cached, nullptr);
  ASSERT_EQ(cached->Kind(), kKindObject);
  QBObjectBase* method = cached->pObj;
  // Structs made by this method get the method's own methodObject as their prototype.
  EXPECT_EQ(first.pObj->prototype, static_cast<CScriptRef*>(method)->methodObject);

  RValue second = Undefined();
  F_NewKXLObject(second, reinterpret_cast<CInstance*>(caller), nullptr, 2, args);
  EXPECT_EQ(Member(g_pGlobalObject, "Point")->pObj, method);  // found, not made again
  EXPECT_NE(second.pObj, first.pObj);
  EXPECT_EQ(g_seen.calls, 2);

  g_SuppressErrors = false;
  // With reporting on, the same call that went through above raises. Nothing but the suppress
  // switch differs in how the method is treated, since it is still unmarked.
  EXPECT_EQ(Raised([&] {
              RValue r = Undefined();
              F_NewKXLObject(r, nullptr, nullptr, 2, args);
            }),
            "target function for 'new' must be a constructor");
  // Marked as a constructor, the same method constructs without a report.
  method->flags |= kObjectFlagConstructor;
  RValue third = Undefined();
  EXPECT_EQ(Raised([&] { F_NewKXLObject(third, nullptr, nullptr, 2, args); }), "");
  EXPECT_EQ(g_seen.self, third.pObj);
}

// 'new' of a script id runs whatever the global member named after the script holds at that
// moment: another constructor stored there runs instead, and with the member unset a method for
// the script is made and stored again.
TEST_F(InternalBuiltinsTest, NewOfAScriptIdRunsTheGlobalMemberAsItIsNow) {
  ScriptFixture scripts;
  ASSERT_TRUE(scripts.Load());
  g_SuppressErrors = true;  // the method made for a script id is not marked as a constructor
  RValue args[2] = {Real(100000), Real(7)};
  RValue first = Undefined();
  F_NewKXLObject(first, nullptr, nullptr, 2, args);
  ASSERT_EQ(first.Kind(), kKindObject);
  EXPECT_STREQ(first.pObj->ClassName(), "kxl_Script_Point");
  ASSERT_NE(Member(g_pGlobalObject, "Point"), nullptr);

  RValue other = Obj(JS_NewFunctionObject(F_Arg, 1, true));
  // Overwrites the cached method. The next 'new' with the same id 100000 must therefore look the
  // member up again instead of remembering what it found before.
  g_pGlobalObject->AddValueMember("Point", &other, 0);
  g_seen = Seen{};
  RValue second = Undefined();
  F_NewKXLObject(second, nullptr, nullptr, 2, args);
  ASSERT_EQ(second.Kind(), kKindObject);
  EXPECT_EQ(g_seen.calls, 0) << "the script's own method did not run";
  EXPECT_STREQ(second.pObj->ClassName(), "Object") << "made by the native constructor";

  // A member that exists but holds an unset value is treated like a missing one: a new method is
  // made and stored over it.
  RValue unset{};
  unset.kind = kKindUnset;
  g_pGlobalObject->AddValueMember("Point", &unset, 0);
  RValue third = Undefined();
  F_NewKXLObject(third, nullptr, nullptr, 2, args);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.self, third.pObj);
  const RValue* remade = Member(g_pGlobalObject, "Point");
  ASSERT_NE(remade, nullptr);
  ASSERT_EQ(remade->Kind(), kKindObject);
  // A check for some object alone would also pass if the native constructor were still stored
  // there.
  EXPECT_NE(remade->pObj, other.pObj);
  EXPECT_STREQ(third.pObj->ClassName(), "kxl_Script_Point");
  g_SuppressErrors = false;
}

TEST_F(InternalBuiltinsTest, NewRefusesWhatCannotConstruct) {
  QBObjectBase* plain = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* noConstruct = JS_NewFunctionObject(F_SeeCall, 0, false);
  RValue unset{};
  unset.kind = kKindUnset;
  // The two handlers differ on numbers. F_NewKXLObject takes one as a script id, so 5 fails as
  // something that is not a function, while F_New refuses a number outright as not being an
  // object. An unset value gives the same message in both.
  const struct {
    const char* name;
    void (*handler)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
    RValue arg;
    const char* message;
  } rows[] = {
      {"new of a number that is no script", F_NewKXLObject, Real(5),
       "Trying to construct something that isn't a function"},
      {"new of a plain struct", F_NewKXLObject, Obj(plain),
       "Trying to construct something that isn't a function"},
      {"new of an unset value", F_NewKXLObject, unset,
       "Trying to find a constructor which does not exist"},
      {"@@new@@ of a number", F_New, Real(5), "Trying to construct something which isn't an object"},
      {"@@new@@ of a plain struct", F_New, Obj(plain), "Trying to construct something that isn't a function"},
      {"@@new@@ of a function without a construct routine", F_New, Obj(noConstruct),
       "Trying to construct something that does not have a constructor"},
      {"@@new@@ of an unset value", F_New, unset, "Trying to find a constructor which does not exist"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows are const and a handler takes its arguments as writable, so each call gets its own
    // copy.
    RValue arg = r.arg;
    EXPECT_EQ(Raised([&] {
                RValue result = Undefined();
                r.handler(result, nullptr, nullptr, 1, &arg);
              }),
              r.message);
  }
}

TEST_F(InternalBuiltinsTest, NewCallsAConstructRoutineWithItsArguments) {
  // F_New takes the function object itself as its first argument, and the 3 after it is meant for
  // the constructor. The result is an object of class "Object", so the 5 that F_SeeCall returns
  // does not come through.
  RValue args[2] = {Obj(JS_NewFunctionObject(F_SeeCall, 1, true)), Real(3)};
  RValue result = Undefined();
  F_New(result, nullptr, nullptr, 2, args);
  ASSERT_EQ(result.Kind(), kKindObject);
  ASSERT_NE(result.pObj, nullptr);
  EXPECT_STREQ(result.pObj->ClassName(), "Object");
}

// ---- Error objects ----

TEST_F(InternalBuiltinsTest, ReferenceErrorWithNoTryTravelsAsAnErrorObject) {
  // Catches by hand instead of using Raised, because the thrown value itself is examined and not
  // just its message.
  try {
    ThrowReferenceError("no such thing");
    FAIL() << "nothing was thrown";
  } catch (QBKXLException& e) {
    ASSERT_EQ(e.value.Kind(), kKindObject);
    QBObjectBase* error = e.value.pObj;
    EXPECT_STREQ(error->ClassName(), "Error");
    EXPECT_EQ(error->prototype, nullptr);
    EXPECT_EQ(MemberText(error, "message"), "no such thing");
    EXPECT_EQ(MemberText(error, "name"), "ReferenceError");
    // With no script running there is no position to report, and this fixed text stands in its
    // place.
    EXPECT_EQ(MemberText(error, "callstack"), "allocated_outside_vm:-1");
    // Slot 0 holds a second object whose "constructor" member points back at the error, so the two
    // refer to each other in a cycle.
    RValue* holder = error->FindSlot(0);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->Kind(), kKindObject);
    EXPECT_EQ(holder->flags, 6u);
    const RValue* constructor = Member(holder->pObj, "constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->pObj, error);
    EXPECT_EQ(Exception_MessageText(&e.value), "");  // not a run-time error struct
  }
  // The error travelled as a C++ exception, so no unwind may be left waiting for the interpreter.
  EXPECT_FALSE(g_VMUnwind.pending);
}

// ---- delete, null, self, other, global ----

TEST_F(InternalBuiltinsTest, DeleteReleasesTheValueAndLeavesItUndefined) {
  RValue keep = Str("shared");
  RValue arg = keep;
  // The plain assignment above took no count. This call takes it, giving 2 references, so the drop
  // to 1 further down can only come from F_Delete.
  RValue_CopyRef(&arg, &keep);
  ASSERT_EQ(keep.pRefString->refs, 2);
  RValue result = Undefined();
  F_Delete(result, nullptr, nullptr, 1, &arg);
  // The argument cell itself is changed in place, and its payload is cleared along with its kind.
  EXPECT_EQ(arg.Kind(), kKindUndefined);
  EXPECT_EQ(arg.v64, 0);
  EXPECT_EQ(keep.pRefString->refs, 1);
  EXPECT_EQ(result.Kind(), kKindUndefined);
  RValue_Free(&keep);
}

TEST_F(InternalBuiltinsTest, ValueMakers) {
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* other = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  auto* s = reinterpret_cast<CInstance*>(self);
  auto* o = reinterpret_cast<CInstance*>(other);
  // F_NullObject and F_Null both give a null pointer and differ in kind alone: the first is still
  // an object value, the second is the null value. That is why the loop checks kind and pointer
  // separately.
  const struct {
    const char* name;
    void (*handler)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
    uint32_t kind;
    QBObjectBase* object;
  } rows[] = {
      {"@@This@@", F_This, kKindObject, self},
      {"@@Other@@", F_Other, kKindObject, other},
      {"@@Global@@", F_Global, kKindObject, g_pGlobalObject},
      {"@@GlobalScope@@", F_GlobalScope, kKindObject, g_pGlobalObject},
      {"@@NullObject@@", F_NullObject, kKindObject, nullptr},
      {"@@Null@@", F_Null, kKindNull, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RValue result = Undefined();
    r.handler(result, s, o, 0, nullptr);
    EXPECT_EQ(result.Kind(), r.kind);
    EXPECT_EQ(result.pObj, r.object);
  }
}

// ---- The unhandled-exception handler ----

TEST_F(InternalBuiltinsTest, UnhandledHandlerSetterReturnsThePreviousHandler) {
  RValue first = Obj(JS_NewFunctionObject(F_SeeCall, 1, false));
  RValue second = Obj(JS_NewFunctionObject(F_SeeCall, 1, false));
  RValue result = Undefined();
  F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &first);
  // No handler was set before, so the first call hands back undefined. From then on each
  // successful call returns the handler it replaces.
  EXPECT_EQ(result.Kind(), kKindUndefined);
  F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &second);
  EXPECT_EQ(result.pObj, first.pObj);
  EXPECT_EQ(g_UnhandledExceptionHandler.pObj, second.pObj);

  // A built-in index becomes a method; a number naming nothing and a value that cannot be
  // called are refused and leave the handler as it was.
  RValue index = Real(0);
  F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &index);
  EXPECT_EQ(result.pObj, second.pObj);
  ASSERT_EQ(g_UnhandledExceptionHandler.Kind(), kKindObject);
  EXPECT_TRUE(IsFunctionObject(g_UnhandledExceptionHandler.pObj));
  // Remembered so that the check after the two refused values can show that neither replaced it.
  const QBObjectBase* method = g_UnhandledExceptionHandler.pObj;
  RValue bad = Real(424242);
  EXPECT_EQ(Raised([&] { F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &bad); }),
            "attempting to call invalid function with script index 424242");
  RValue text = Str("not callable");
  EXPECT_EQ(Raised([&] { F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &text); }),
            "argument needs to be callable");
  EXPECT_EQ(g_UnhandledExceptionHandler.pObj, method);
  RValue_Free(&text);
}

// ---- Accessors ----

RValue g_setterGot{};

void F_Setter(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  g_seen.self = reinterpret_cast<QBObjectBase*>(self);
  // A plain struct copy that takes no reference. That is enough for the number 9 used here; a
  // string kept this way could be released while still being looked at.
  g_setterGot = *ArgGet(argc, args, 0);
}

TEST_F(InternalBuiltinsTest, AccessorObjectCallsItsGetterAndSetterWithSelf) {
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // The setter comes first and the getter second. The one-sided accessors below keep these
  // positions and pass undefined for the missing half.
  RValue args[2] = {Obj(JS_NewFunctionObject(F_Setter, 1, false)),
                    Obj(JS_NewFunctionObject(F_SeeCall, 0, false))};
  RValue accessor = Undefined();
  F_NewProperty(accessor, nullptr, nullptr, 2, args);
  ASSERT_EQ(accessor.Kind(), kKindObject);
  EXPECT_EQ(accessor.pObj->objectKind, kObjectKindAccessor);

  RValue out = Undefined();
  EXPECT_EQ(Accessor_CallGetter(self, &out, &accessor), 0);
  EXPECT_EQ(out.val, 5.0);
  EXPECT_EQ(g_seen.self, self);
  // An accessor call passes the same object as both self and other.
  EXPECT_EQ(g_seen.other, self);

  RValue v = Real(9);
  // The getter call has already left 'self' here. Without clearing it the check below would pass
  // even if the setter never ran.
  g_seen.self = nullptr;
  EXPECT_EQ(Accessor_CallSetter(self, &v, &accessor), 0);
  EXPECT_EQ(g_seen.self, self);
  EXPECT_EQ(g_setterGot.val, 9.0);

  // Only a getter: reads work, a write leaves the passed accessor value undefined.
  RValue getterOnly[2] = {Undefined(), args[1]};
  RValue readOnly = Undefined();
  F_NewProperty(readOnly, nullptr, nullptr, 2, getterOnly);
  EXPECT_EQ(Accessor_CallSetter(self, &v, &readOnly), 0);
  EXPECT_EQ(readOnly.Kind(), kKindUndefined);
  // Only a setter: a read gives undefined.
  RValue setterOnly[2] = {args[0], Undefined()};
  RValue writeOnly = Undefined();
  F_NewProperty(writeOnly, nullptr, nullptr, 2, setterOnly);
  // Starts from a number, so that the undefined seen afterwards must have been written by the
  // call.
  out = Real(1);
  EXPECT_EQ(Accessor_CallGetter(self, &out, &writeOnly), 0);
  EXPECT_EQ(out.Kind(), kKindUndefined);
}

// ---- Statics ----

TEST_F(InternalBuiltinsTest, CopyStaticFillsThePrototypeOnce) {
  ScriptFixture scripts;
  ASSERT_TRUE(scripts.Load());
  CScript* script = Script_Get(0);
  ASSERT_NE(script, nullptr);
  QBObjectBase* statics = MethodObjectCreate();
  script->methodObject = statics;
  statics->AddRealMember("counter", 3, kFlagsAllMember);
  QBObjectBase* prototype = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // The statics are copied to the prototype of self, not to self, so that is where the test looks
  // for "counter".
  self->prototype = prototype;
  RValue id = Real(100000);
  RValue result = Undefined();
  F_CopyStatic(result, reinterpret_cast<CInstance*>(self), nullptr, 1, &id);
  ASSERT_NE(Member(prototype, "counter"), nullptr);
  EXPECT_EQ(Member(prototype, "counter")->val, 3.0);

  // Once the prototype carries the initialised marker, nothing is copied again.
  statics->AddRealMember("counter", 4, kFlagsAllMember);
  // The marker is an ordinary slot of the prototype under a reserved id. Setting it by hand puts
  // the prototype in the initialised state: the source now says 4, and the second copy must leave
  // 3 in place.
  RValue* marker = prototype->GetSlotRef(kStaticsInitialisedId);
  *marker = Real(1);
  F_CopyStatic(result, reinterpret_cast<CInstance*>(self), nullptr, 1, &id);
  EXPECT_EQ(Member(prototype, "counter")->val, 3.0);
  // Detached before the fixture's destructor frees the script table, so the script no longer
  // refers to an object the test made.
  script->methodObject = nullptr;
}

}  // namespace

}  // namespace internal_builtins_test
