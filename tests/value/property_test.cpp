// The property protocol: own reads that register nothing, chain walks through hooks found on
// prototypes, accessors, puts refused by attributes, the definition rules, deletes, the shared
// struct prototype, built-in class prototypes, native function objects and "Arguments" objects.
#include "value/property.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/struct_text.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/errors.h"

namespace property_test {

namespace {

// Short forms of the attribute bits for the tables below: kC | kW is a member that can be deleted
// and written but is not enumerable, and kNone is one that is frozen.
constexpr uint32_t kNone = 0;
constexpr uint32_t kE = kFlagEnumerable;
constexpr uint32_t kC = kFlagConfigurable;
constexpr uint32_t kW = kFlagWritable;

// Makes a bare struct with no dense slots. It does not go through Object_SetupPrototype, so tests
// that need a null prototype or hooks of their own start from this one.
QBObjectBase* NewStruct() { return QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false); }

// Object_SetupPrototype links the struct to the prototype all plain structs share, names it
// "Object" and installs the three JS_ hooks; StructPrototypeSuppliesToString checks each of these.
// Tests that build their own chain overwrite the prototype field afterwards.
QBObjectBase* NewPlainStruct() {
  QBObjectBase* s = NewStruct();
  Object_SetupPrototype(s);
  return s;
}

// The flags matter when the value serves as a descriptor for JS_DefineOwnProperty, which reads the
// wanted attributes from them. AddValueMember is given its flags as a separate argument instead.
RValue Real(double d, uint32_t flags = 0) {
  RValue v{};
  v.val = d;
  v.flags = flags;
  v.kind = kKindReal;
  return v;
}

RValue Unset() {
  RValue v{};
  v.kind = kKindUnset;
  return v;
}

// Stores the pointer as it is and accepts null; the value does not release the object, so the
// caller need not wrap it in Held.
RValue ObjectValue(QBObjectBase* o, uint32_t flags = 0) {
  RValue v{};
  v.pObj = o;
  v.flags = flags;
  v.kind = kKindObject;
  return v;
}

// A value that releases itself.
struct Held {
  // Starting as unset gives the destructor a valid value to free even when the call under test
  // writes nothing into it.
  RValue v = Unset();
  Held() = default;
  explicit Held(const char* text) { RValueSetString(&v, text); }
  ~Held() { RValue_Free(&v); }
  // A copy would share the string without adding to its count, and the two destructors would then
  // release one reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// The kind is tested before pRefString is read, because the payload is a string pointer only for
// that kind. Any other value gives a marker text, so a failed comparison shows what went wrong
// instead of crashing.
std::string TextOf(const RValue& v) {
  return v.Kind() == kKindString && v.pRefString != nullptr ? v.pRefString->text : "<not a string>";
}

// The message a script exception carries: the thrown string, or the "message" member of the
// error struct.
std::string MessageOf(const RValue& v) {
  // The own read puts a counted copy of "message" in a Held. TextOf builds its std::string before
  // that Held is destroyed, so the returned text does not depend on the released value.
  if (v.Kind() == kKindObject && v.pObj != nullptr) {
    Held message;
    JS_GetOwnProperty(v.pObj, &message.v, "message");
    return TextOf(message.v);
  }
  return TextOf(v);
}

// The message of the script exception 'fn' raises, or "" when it raises none.
template <typename Fn>
std::string RaisedMessage(Fn fn) {
  // The text is copied out before the exception's value is freed, since freeing may drop the last
  // reference to the string. Other C++ exceptions pass through. An exception with an empty message
  // gives the same "" as no exception, so callers compare with a non-empty text.
  try {
    fn();
  } catch (QBKXLException& e) {
    std::string text = MessageOf(e.value);
    RValue_Free(&e.value);
    return text;
  }
  return "";
}

// Native getters and setters of the accessor tests: they record self and the value set.
QBObjectBase* g_lastSelf = nullptr;
double g_lastSet = 0.0;
int g_setterCalls = 0;

// The result is freed before it is overwritten, because the plain assignment from Real would lose
// whatever it held without releasing it.
void GetFortyTwo(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  g_lastSelf = reinterpret_cast<QBObjectBase*>(self);
  RValue_Free(&result);
  result = Real(42.0);
}

// Records -1.0 when the argument is missing or not a real, which stands apart from the 0.0 that
// SetUp leaves. A test can thus tell a call with a wrong argument from no call at all.
void RecordSet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  g_lastSelf = reinterpret_cast<QBObjectBase*>(self);
  ++g_setterCalls;
  g_lastSet = argc > 0 && args[0].Kind() == kKindReal ? args[0].val : -1.0;
}

// An accessor object (object kind 2) whose cells hold the given function objects (or unset).
QBObjectBase* NewAccessor(QBObjectBase* getter, QBObjectBase* setter) {
  // Cell 0 holds the getter and cell 1 the setter. A missing function leaves its cell unset, which
  // is how the property code sees that the accessor lacks that half: NewAccessor(nullptr, setter)
  // gives an unset cell 0 and a setter in cell 1.
  QBObjectBase* a = QBObjectBase_Alloc(2, kKindUnset, kObjectKindAccessor, false);
  QBObjectBase* fns[2] = {getter, setter};
  for (int32_t id = 0; id < 2; ++id) {
    RValue* cell = a->GetSlotRef(id);
    cell->pObj = fns[id];
    cell->flags = 0;
    cell->kind = fns[id] != nullptr ? kKindAccessor : kKindUnset;
  }
  return a;
}

// Frees every object in the table and forgets the shared prototypes. The prototypes are shared
// by every test of the program, so this runs once, after the last test.
class FreeObjectsAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    // A global environment is torn down even when a filter ran no test of this file; the shared
    // tables are then left alone.
    if (!test::RanTestOf(__FILE__)) return;
    test::FreeTableObjects();
    Object_ForgetPrototypes();
    VariableTablesFree();
  }
};
// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of it, so nothing here deletes it.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new FreeObjectsAtExit);

class PropertyTest : public ::testing::Test {
 protected:
  // Only the accessor recorders are reset. Objects, shared prototypes and registered names live on
  // from test to test, so a test that expects a name to be unregistered must use one that no other
  // test adds.
  void SetUp() override {
    g_lastSelf = nullptr;
    g_lastSet = 0.0;
    g_setterCalls = 0;
  }
};

// ======================================================================= own reads

TEST_F(PropertyTest, OwnReadOfAnUnknownNameRegistersNothingAndMakesNoMember) {
  QBObjectBase* s = NewPlainStruct();
  s->AddRealMember("known", 1.0, kFlagsAllMember);
  // The 9.0 is there to be overwritten: an unset result then proves that the read wrote its
  // answer.
  RValue out = Real(9.0);
  JS_GetOwnProperty(s, &out, "never_seen_name_1");
  EXPECT_EQ(out.Kind(), kKindUnset);
  // An id of -1 means the name was never registered. The count of 1 below covers the other side
  // effect, since a read through GetSlotForRead would have left a new cell in the map.
  EXPECT_EQ(VariableIdByName("never_seen_name_1"), -1);
  EXPECT_EQ(s->varMap.Count(), 1);

  // A name other objects use, but this one lacks: unset, and still no member.
  QBObjectBase* other = NewPlainStruct();
  // Registering the name through another object gives it an id, so this read cannot stop at an
  // unknown name and has to miss in the map of s itself.
  other->AddRealMember("elsewhere", 1.0, kFlagsAllMember);
  JS_GetOwnProperty(s, &out, "elsewhere");
  EXPECT_EQ(out.Kind(), kKindUnset);
  EXPECT_FALSE(s->HasMember("elsewhere"));
}

TEST_F(PropertyTest, OwnReadIsACountedCopyWithFlags) {
  QBObjectBase* s = NewPlainStruct();
  // The string's count goes from 1 to 2 when the member takes it and back to 1 when the local is
  // freed, leaving the member as sole owner. The own read then makes it 2, and deleting the member
  // makes it 1 again, held by the copy.
  Held text("pelican");
  s->AddValueMember("name", &text.v, kC | kW);
  RValue_Free(&text.v);
  Held copy;
  JS_GetOwnProperty(s, &copy.v, "name");
  ASSERT_EQ(copy.v.Kind(), kKindString);
  EXPECT_EQ(copy.v.flags, kC | kW);
  EXPECT_EQ(copy.v.pRefString->refs, 2);
  // The member may go while the copy lives.
  Held gone;
  JS_DeleteProperty(s, &gone.v, "name", false);
  EXPECT_EQ(TextOf(copy.v), "pelican");
  EXPECT_EQ(copy.v.pRefString->refs, 1);
}

TEST_F(PropertyTest, ObjectWithoutAVariableMapHasNoMembers) {
  QBObjectBase* s = NewStruct();
  s->AddRealMember("x", 1.0, kFlagsAllMember);  // registers "x" elsewhere
  QBObjectBase* bare = NewStruct();
  RValue out = Real(1.0);
  JS_GetOwnProperty(bare, &out, "x");
  EXPECT_EQ(out.Kind(), kKindUnset);
  // The read must not allocate a map block merely to find it empty.
  EXPECT_FALSE(bare->varMap.HasBlock());
}

// ======================================================================= chain walks

TEST_F(PropertyTest, StructPrototypeSuppliesToString) {
  QBObjectBase* a = NewPlainStruct();
  QBObjectBase* b = NewPlainStruct();
  ASSERT_NE(a->prototype, nullptr);
  EXPECT_EQ(a->prototype, b->prototype);
  EXPECT_STREQ(a->prototype->ClassName(), "[[Object]]");
  EXPECT_STREQ(a->ClassName(), "Object");
  EXPECT_EQ(a->HookGetOwn(), &JS_GetOwnProperty);
  EXPECT_EQ(a->HookDefine(), &JS_DefineOwnProperty);
  EXPECT_EQ(a->HookDelete(), &JS_DeleteProperty);

  // The own read comes first to show that toString is not a member of the struct, so the second
  // call can only have found it on the prototype.
  Held own;
  JS_GetOwnProperty(a, &own.v, "toString");
  EXPECT_EQ(own.v.Kind(), kKindUnset);
  Held inherited;
  JS_GetPropertyFromPrototypes(a, &inherited.v, "toString");
  ASSERT_EQ(inherited.v.Kind(), kKindObject);
  EXPECT_EQ(inherited.v.flags, kC | kW);
  EXPECT_TRUE(IsFunctionObject(inherited.v.pObj));
  EXPECT_EQ(static_cast<CScriptRef*>(inherited.v.pObj)->nativeFunction, &StructToString);
}

// A get-own hook that answers every name with 7 and records the object it was called on.
QBObjectBase* g_hookObject = nullptr;
void AnswerSeven(QBObjectBase* object, RValue* out, const char*) {
  g_hookObject = object;
  *out = Real(7.0);
}

TEST_F(PropertyTest, HookFoundOnAPrototypeIsCalledWithTheObject) {
  QBObjectBase* proto = NewStruct();
  proto->SetGetOwnHook(&AnswerSeven);
  QBObjectBase* object = NewStruct();
  object->prototype = proto;
  Held out;
  JS_GetPropertyFromPrototypes(object, &out.v, "anything");
  EXPECT_EQ(out.v.val, 7.0);
  EXPECT_EQ(g_hookObject, object);
}

// Both upper levels define "depth", so 2.0 shows that the nearer one wins; 3.0 would mean the walk
// had gone on to the grandparent.
TEST_F(PropertyTest, ChainWalkStopsAtTheFirstMemberAndEndsUnset) {
  QBObjectBase* grand = NewPlainStruct();
  QBObjectBase* proto = NewPlainStruct();
  QBObjectBase* object = NewPlainStruct();
  proto->prototype = grand;
  object->prototype = proto;
  grand->AddRealMember("depth", 3.0, kFlagsAllMember);
  proto->AddRealMember("depth", 2.0, kFlagsAllMember);
  Held out;
  JS_GetPropertyFromPrototypes(object, &out.v, "depth");
  EXPECT_EQ(out.v.val, 2.0);
  Held none;
  JS_GetPropertyFromPrototypes(object, &none.v, "nowhere");
  EXPECT_EQ(none.v.Kind(), kKindUnset);
}

// The chain runs a, b, a and so on, so a walk that waited for a null prototype would not return.
// The name is absent from both objects, which forces the read and the put's own lookup all the way
// round; the put must still end by adding the member to a.
TEST_F(PropertyTest, PrototypeCycleEndsTheWalk) {
  QBObjectBase* a = NewPlainStruct();
  QBObjectBase* b = NewPlainStruct();
  a->prototype = b;
  b->prototype = a;
  Held out;
  JS_GetPropertyFromPrototypes(a, &out.v, "missing_in_cycle");
  EXPECT_EQ(out.v.Kind(), kKindUnset);
  Held value;
  value.v = Real(1.0);
  EXPECT_EQ(JS_SetProperty(a, &value.v, "missing_in_cycle", false), kConvDone);
  EXPECT_TRUE(a->HasMember("missing_in_cycle"));
}

TEST_F(PropertyTest, GetPropertyReadsAccessorsThroughTheirGetter) {
  QBObjectBase* proto = NewPlainStruct();
  QBObjectBase* object = NewPlainStruct();
  object->prototype = proto;
  QBObjectBase* getter = JS_NewFunctionObject(&GetFortyTwo, 0, false);
  RValue withGetter = ObjectValue(NewAccessor(getter, nullptr), kFlagsAllMember);
  // With both cells unset the accessor exists but has no getter, and reading it gives undefined. A
  // name found nowhere gives unset, so callers can tell the two cases apart.
  RValue withoutGetter = ObjectValue(NewAccessor(nullptr, nullptr), kFlagsAllMember);
  proto->AddValueMember("answer", &withGetter, kFlagsAllMember);
  proto->AddValueMember("silent", &withoutGetter, kFlagsAllMember);
  object->AddRealMember("plain", 5.0, kFlagsAllMember);

  Held answer;
  ASSERT_EQ(JS_GetProperty(object, &answer.v, "answer"), kConvDone);
  EXPECT_EQ(answer.v.Kind(), kKindReal);
  EXPECT_EQ(answer.v.val, 42.0);
  EXPECT_EQ(g_lastSelf, object);  // the object read, not the prototype holding the accessor
  Held silent;
  JS_GetProperty(object, &silent.v, "silent");
  EXPECT_EQ(silent.v.Kind(), kKindUndefined);
  Held plain;
  JS_GetProperty(object, &plain.v, "plain");
  EXPECT_EQ(plain.v.val, 5.0);
  Held missing;
  JS_GetProperty(object, &missing.v, "nowhere");
  EXPECT_EQ(missing.v.Kind(), kKindUnset);
}

// ======================================================================= put

TEST_F(PropertyTest, CanPutFollowsAttributesAndExtensibility) {
  QBObjectBase* proto = NewPlainStruct();
  QBObjectBase* object = NewPlainStruct();
  object->prototype = proto;
  QBObjectBase* setter = JS_NewFunctionObject(&RecordSet, 1, false);
  RValue settable = ObjectValue(NewAccessor(nullptr, setter));
  RValue readOnlyAccessor = ObjectValue(NewAccessor(nullptr, nullptr));
  object->AddRealMember("own_w", 1.0, kW);
  object->AddRealMember("own_ro", 1.0, kE | kC);
  object->AddValueMember("own_set", &settable, kNone);
  object->AddValueMember("own_noset", &readOnlyAccessor, kNone);
  proto->AddRealMember("up_ro", 1.0, kE);
  proto->AddRealMember("up_w", 1.0, kW);
  // The accessor that is refused as an own member is placed on the prototype too, because the two
  // cases are answered by different rules.
  proto->AddValueMember("up_noset", &readOnlyAccessor, kNone);

  struct Row {
    const char* name;
    bool extensible;
    bool expected;
  };
  // An own member is judged by its writable bit or its setter. An inherited read-only member
  // refuses the put, and an inherited writable one allows it even when the object is sealed. An
  // inherited accessor without a setter and an unknown name both follow the extensible bit, so
  // "up_noset" is true and then false.
  const Row rows[] = {
      {"own_w", false, true},     {"own_ro", true, false},    {"own_set", true, true},
      {"own_noset", true, false}, {"up_ro", true, false},     {"up_w", false, true},
      {"up_noset", true, true},   {"up_noset", false, false}, {"fresh_name", true, true},
      {"fresh_name", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.extensible ? " extensible" : " sealed"));
    // The rows share one object, so the bit is set or cleared for each row; otherwise a sealed row
    // would affect the ones after it.
    if (r.extensible) {
      object->flags |= kObjectFlagExtensible;
    } else {
      object->flags &= ~kObjectFlagExtensible;
    }
    EXPECT_EQ(JS_CanPut(object, r.name), r.expected);
  }
}

TEST_F(PropertyTest, PutOnANonExtensibleStructWritesNothing) {
  QBObjectBase* s = NewPlainStruct();
  s->flags &= ~kObjectFlagExtensible;
  RValue value = Real(1.0);
  // The last argument is the throw flag. When it is clear a refused put returns kConvFailed, and
  // when it is set the same put raises an exception; neither may leave a member behind.
  EXPECT_EQ(JS_SetProperty(s, &value, "added", false), kConvFailed);
  EXPECT_FALSE(s->HasMember("added"));
  EXPECT_EQ(RaisedMessage([&] { JS_SetProperty(s, &value, "added", true); }), "NoMessage");
  EXPECT_FALSE(s->HasMember("added"));
}

TEST_F(PropertyTest, PutMakesNewMembersWithAllAttributesAndKeepsOldFlags) {
  QBObjectBase* s = NewPlainStruct();
  s->AddRealMember("kept", 1.0, kW);
  // The value carries no flags, so the full set on "fresh" comes from the put itself and the kW on
  // "kept" from the cell already there. Copying the value's flags along with it would clear both.
  RValue value = Real(2.0);
  ASSERT_EQ(JS_SetProperty(s, &value, "fresh", false), kConvDone);
  ASSERT_EQ(JS_SetProperty(s, &value, "kept", false), kConvDone);
  Held fresh;
  JS_GetOwnProperty(s, &fresh.v, "fresh");
  EXPECT_EQ(fresh.v.val, 2.0);
  EXPECT_EQ(fresh.v.flags, kFlagsAllMember);
  Held kept;
  JS_GetOwnProperty(s, &kept.v, "kept");
  EXPECT_EQ(kept.v.val, 2.0);
  EXPECT_EQ(kept.v.flags, kW);
}

TEST_F(PropertyTest, PutShadowsAnInheritedDataMemberAndLeavesThePrototypeAlone) {
  QBObjectBase* proto = NewPlainStruct();
  QBObjectBase* object = NewPlainStruct();
  object->prototype = proto;
  proto->AddRealMember("speed", 1.0, kFlagsAllMember);
  RValue value = Real(5.0);
  ASSERT_EQ(JS_SetProperty(object, &value, "speed", false), kConvDone);
  Held own;
  JS_GetOwnProperty(object, &own.v, "speed");
  EXPECT_EQ(own.v.val, 5.0);
  Held up;
  JS_GetOwnProperty(proto, &up.v, "speed");
  EXPECT_EQ(up.v.val, 1.0);
}

TEST_F(PropertyTest, PutThroughAnInheritedAccessorCallsItsSetter) {
  QBObjectBase* proto = NewPlainStruct();
  QBObjectBase* object = NewPlainStruct();
  object->prototype = proto;
  QBObjectBase* setter = JS_NewFunctionObject(&RecordSet, 1, false);
  RValue accessor = ObjectValue(NewAccessor(nullptr, setter));
  // The accessor is stored without the writable bit and the put still goes through: for an
  // accessor the presence of a setter decides, not that bit.
  proto->AddValueMember("level", &accessor, kNone);
  RValue value = Real(6.0);
  ASSERT_EQ(JS_SetProperty(object, &value, "level", true), kConvDone);
  EXPECT_EQ(g_setterCalls, 1);
  EXPECT_EQ(g_lastSet, 6.0);
  EXPECT_EQ(g_lastSelf, object);
  EXPECT_FALSE(object->HasMember("level"));  // no own member shadows the accessor
}

// ======================================================================= define

TEST_F(PropertyTest, DefinitionRules) {
  QBObjectBase* accessorObject = NewAccessor(nullptr, nullptr);
  struct Row {
    const char* what;
    RValue current;     // unset: no member
    RValue descriptor;
    int32_t expected;   // with the throw flag clear
    double value;       // the member's value afterwards (NaN: an accessor)
    uint32_t flags;     // and its flags
  };
  // Marks the rows whose member must end as an accessor. No row uses -1.0 as a real value, so the
  // marker cannot be mistaken for one.
  const double kAccessor = -1.0;
  // A writable member may change its value, 4 to 9, but not gain attributes. A configurable one
  // takes the descriptor whole: 4 with kC becomes 8 with kE | kW, losing kC. An unset descriptor
  // changes nothing. When data turns into an accessor the old flags stay, so kC | kW remains
  // although the descriptor also asks for kE.
  const Row rows[] = {
      {"new member", Unset(), Real(1.0, kE | kW), 1, 1.0, kE | kW},
      {"same value and flags, frozen", Real(4.0, kNone), Real(4.0, kNone), 1, 4.0, kNone},
      {"other value, frozen", Real(4.0, kNone), Real(5.0, kNone), 0, 4.0, kNone},
      {"made writable, frozen", Real(4.0, kNone), Real(4.0, kW), 0, 4.0, kNone},
      {"made configurable", Real(4.0, kW), Real(4.0, kC | kW), 0, 4.0, kW},
      {"made enumerable", Real(4.0, kW), Real(4.0, kE | kW), 0, 4.0, kW},
      {"value of a writable member", Real(4.0, kW), Real(9.0, kW), 1, 9.0, kW},
      {"anything, configurable", Real(4.0, kC), Real(8.0, kE | kW), 1, 8.0, kE | kW},
      {"unset descriptor", Real(4.0, kC), Unset(), 1, 4.0, kC},
      {"data to accessor, configurable", Real(4.0, kC | kW), ObjectValue(accessorObject, kE | kC | kW),
       1, kAccessor, kC | kW},
      {"data to accessor, fixed", Real(4.0, kE | kW), ObjectValue(accessorObject, kE | kW), 0, 4.0,
       kE | kW},
  };
  int index = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string name = "define_row_" + std::to_string(index++);
    QBObjectBase* s = NewPlainStruct();
    if (r.current.Kind() != kKindUnset) s->AddValueMember(name.c_str(), &r.current, r.current.flags);
    // The call takes a pointer to a mutable value and the rows are const, so it is given a copy.
    RValue descriptor = r.descriptor;
    EXPECT_EQ(JS_DefineOwnProperty(s, name.c_str(), &descriptor, false), r.expected);
    // Refused rows run again with the throw flag set, which gives 2 here instead of 0. The read
    // below comes after both attempts, so it shows that neither changed the member.
    if (r.expected == 0) {
      RValue again = r.descriptor;
      EXPECT_EQ(JS_DefineOwnProperty(s, name.c_str(), &again, true), 2);
    }
    Held after;
    JS_GetOwnProperty(s, &after.v, name.c_str());
    if (r.value == kAccessor) {
      EXPECT_EQ(after.v.Kind(), kKindObject);
      EXPECT_EQ(after.v.pObj, accessorObject);
    } else {
      EXPECT_EQ(after.v.Kind(), kKindReal);
      EXPECT_EQ(after.v.val, r.value);
    }
    EXPECT_EQ(after.v.flags, r.flags);
  }
}

TEST_F(PropertyTest, DefinitionOnANonExtensibleObjectIsRefused) {
  QBObjectBase* s = NewPlainStruct();
  s->flags &= ~kObjectFlagExtensible;
  RValue descriptor = Real(1.0, kFlagsAllMember);
  EXPECT_EQ(JS_DefineOwnProperty(s, "sealed_new", &descriptor, false), 0);
  EXPECT_EQ(JS_DefineOwnProperty(s, "sealed_new", &descriptor, true), 2);
  EXPECT_FALSE(s->HasMember("sealed_new"));
}

TEST_F(PropertyTest, RedefiningAnAccessorWithAnAccessorIsReported) {
  QBObjectBase* s = NewPlainStruct();
  RValue first = ObjectValue(NewAccessor(nullptr, nullptr), kFlagsAllMember);
  RValue second = ObjectValue(NewAccessor(nullptr, nullptr), kFlagsAllMember);
  s->AddValueMember("both", &first, kE | kC);
  EXPECT_EQ(RaisedMessage([&] { JS_DefineOwnProperty(s, "both", &second, false); }),
            "these are both accessors i guess??");
  // With errors suppressed the report returns instead of raising, and the definition carries on to
  // store the second accessor. The flag is global and must be cleared again, or later tests that
  // expect an exception would see none.
  g_SuppressErrors = true;
  EXPECT_EQ(JS_DefineOwnProperty(s, "both", &second, false), 1);  // reported, then defined
  g_SuppressErrors = false;
  Held after;
  JS_GetOwnProperty(s, &after.v, "both");
  EXPECT_EQ(after.v.pObj, second.pObj);
}

// ======================================================================= delete

TEST_F(PropertyTest, DeleteFollowsTheConfigurableBit) {
  QBObjectBase* s = NewPlainStruct();
  Held text("x");
  s->AddValueMember("loose", &text.v, kC);
  s->AddRealMember("fixed", 1.0, kE | kW);
  Held out;
  // The result is a bool: 1 when the member is gone afterwards, 0 when a non-configurable member
  // was kept. The throw flag matters only for a refusal, so this call with the flag set raises
  // nothing.
  JS_DeleteProperty(s, &out.v, "loose", true);
  EXPECT_EQ(out.v.Kind(), kKindBool);
  EXPECT_EQ(out.v.val, 1.0);
  Held gone;
  JS_GetOwnProperty(s, &gone.v, "loose");
  EXPECT_EQ(gone.v.Kind(), kKindUnset);
  EXPECT_FALSE(s->HasMember("loose"));

  JS_DeleteProperty(s, &out.v, "fixed", false);
  EXPECT_EQ(out.v.val, 0.0);
  EXPECT_TRUE(s->HasMember("fixed"));
  EXPECT_EQ(RaisedMessage([&] { JS_DeleteProperty(s, &out.v, "fixed", true); }),
            "Trying to delete a non-configurable variable in a strict mode script.");
  EXPECT_TRUE(s->HasMember("fixed"));

  // Deleting a name the object lacks counts as success even with the throw flag set, and like an
  // own read it must not register the name.
  JS_DeleteProperty(s, &out.v, "never_a_member_name", true);
  EXPECT_EQ(out.v.val, 1.0);
  EXPECT_EQ(VariableIdByName("never_a_member_name"), -1);
}

// ======================================================================= Arguments

// A function object whose "length" is 'length'.
QBObjectBase* FunctionOfLength(int32_t length) { return JS_NewFunctionObject(&GetFortyTwo, length, false); }

TEST_F(PropertyTest, ArgumentsObjectIsPaddedToTheFunctionLength) {
  QBObjectBase* function = FunctionOfLength(3);
  Held arg("first");
  Held out;
  // One argument against a length of 3 makes three elements: "0" holds the string, "1" and "2"
  // read as undefined, and "3" is past the end and unset. The "length" member still reports the 1
  // argument passed, not the padded count. The final false means not strict, which is why "callee"
  // exists.
  Script_MakeArgumentsObject(&out.v, function, 1, &arg.v, false);
  ASSERT_EQ(out.v.Kind(), kKindObject);
  QBObjectBase* arguments = out.v.pObj;
  EXPECT_STREQ(arguments->ClassName(), "Arguments");
  EXPECT_EQ(arguments->prototype, nullptr);
  EXPECT_EQ(arguments->HookGetOwn(), &JS_ArgumentsGetOwnProperty);

  Held length;
  JS_GetProperty(arguments, &length.v, "length");
  EXPECT_EQ(length.v.val, 1.0);
  EXPECT_EQ(length.v.flags, kC | kW);
  Held first;
  JS_GetProperty(arguments, &first.v, "0");
  EXPECT_EQ(TextOf(first.v), "first");
  EXPECT_EQ(first.v.flags, kFlagsAllMember);
  EXPECT_EQ(arg.v.pRefString->refs, 3);  // the caller's, the element's, this copy
  for (const char* name : {"1", "2"}) {
    SCOPED_TRACE(name);
    Held element;
    JS_GetProperty(arguments, &element.v, name);
    EXPECT_EQ(element.v.Kind(), kKindUndefined);
  }
  Held past;
  JS_GetProperty(arguments, &past.v, "3");
  EXPECT_EQ(past.v.Kind(), kKindUnset);
  Held callee;
  JS_GetProperty(arguments, &callee.v, "callee");
  ASSERT_EQ(callee.v.Kind(), kKindObject);
  EXPECT_EQ(callee.v.pObj, function);
}

TEST_F(PropertyTest, ArgumentsElementCountIsTheLargerOfLengthAndCount) {
  struct Row {
    int32_t length;
    int32_t argc;
    uint32_t expected;
  };
  // The count is the larger of the two numbers: 3 and 1 give 3, 1 and 4 give 4. A negative length
  // adds nothing, so -5 and 2 give 2. A length above kMaxPaddedArguments is not padded to at all,
  // which leaves the 1 argument passed.
  const Row rows[] = {{3, 1, 3}, {1, 4, 4}, {0, 0, 0}, {-5, 2, 2}, {kMaxPaddedArguments + 1, 1, 1}};
  RValue args[4] = {Real(1), Real(2), Real(3), Real(4)};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.length) + " / " + std::to_string(r.argc));
    Held out;
    Script_MakeArgumentsObject(&out.v, FunctionOfLength(r.length), r.argc, args, true);
    QBObjectBase* arguments = out.v.pObj;
    // The elements live in a dense object held under id 1 of the arguments object's map, so its
    // slot count is the element count being checked.
    const RValue* cell = arguments->varMap.Find(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->pObj->SlotCount(), r.expected);
    for (int32_t i = 0; i < r.argc; ++i) EXPECT_EQ(cell->pObj->slots[i].val, args[i].val);
    EXPECT_FALSE(arguments->HasMember("callee"));  // strict
  }
}

TEST_F(PropertyTest, ArgumentsElementsAreWrittenAndDeletedByIndex) {
  RValue args[2] = {Real(10), Real(20)};
  Held out;
  Script_MakeArgumentsObject(&out.v, FunctionOfLength(0), 2, args, false);
  QBObjectBase* arguments = out.v.pObj;

  RValue value = Real(99);
  ASSERT_EQ(JS_SetProperty(arguments, &value, "1", false), kConvDone);
  Held one;
  JS_GetProperty(arguments, &one.v, "1");
  EXPECT_EQ(one.v.val, 99.0);
  EXPECT_FALSE(arguments->HasMember("1"));  // the element, not a member named "1"

  struct Row {
    const char* name;
    bool expected;
  };
  // There are two elements, so "2" and "3" are past the end and give false, without raising
  // although the throw flag is set. "99999999999" does not fit a 32-bit index and gets the answer
  // of an absent member, true.
  const Row rows[] = {{"3", false}, {"2", false}, {"99999999999", true}, {"0", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Held result;
    JS_DeleteProperty(arguments, &result.v, r.name, true);
    EXPECT_EQ(result.v.val, r.expected ? 1.0 : 0.0);
  }
  Held zero;
  JS_GetProperty(arguments, &zero.v, "0");
  // A deleted element reads as undefined, as a padded one does, not as unset: its slot stays and
  // the later elements keep their indices.
  EXPECT_EQ(zero.v.Kind(), kKindUndefined);
}

// ======================================================================= classes and functions

void NoOpHandler(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(PropertyTest, BuiltinClassPrototypeIsMadeOnceWithPropertyMembers) {
  const BuiltinClassMember members[] = {
      {"class_member_alpha", &NoOpHandler, nullptr},
      {"class_member_beta", &NoOpHandler, &NoOpHandler},
  };
  // The caller owns this pointer. The first setup finds it null and fills it with a new prototype;
  // the second finds it filled and reuses it, so both objects share one.
  QBObjectBase* slot = nullptr;
  QBObjectBase* first = NewStruct();
  QBObjectBase* second = NewStruct();
  // Cleared beforehand so that the check below shows the setup turning the bit on, not merely
  // leaving it as allocated.
  first->flags &= ~kObjectFlagExtensible;
  QBObjectBase_SetupBuiltinClass(first, &slot, "Widget", "WidgetPrototype", members, 2);
  QBObjectBase_SetupBuiltinClass(second, &slot, "Widget", "WidgetPrototype", members, 2);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(first->prototype, slot);
  EXPECT_EQ(second->prototype, slot);
  EXPECT_STREQ(first->ClassName(), "Widget");
  EXPECT_NE(first->flags & kObjectFlagExtensible, 0u);
  EXPECT_EQ(first->HookGetOwn(), &JS_GetOwnProperty);
  EXPECT_STREQ(slot->ClassName(), "WidgetPrototype");
  EXPECT_EQ(slot->prototype, nullptr);

  Held toString;
  JS_GetOwnProperty(slot, &toString.v, "toString");
  ASSERT_EQ(toString.v.Kind(), kKindObject);
  EXPECT_EQ(toString.v.flags, kC | kW);
  EXPECT_EQ(static_cast<CScriptRef*>(toString.v.pObj)->nativeFunction, &BuiltinClassToString);
  for (const BuiltinClassMember& m : members) {
    SCOPED_TRACE(m.name);
    Held member;
    JS_GetOwnProperty(slot, &member.v, m.name);
    ASSERT_EQ(member.v.Kind(), kKindObject);
    EXPECT_EQ(member.v.flags, 0u);
    ASSERT_EQ(member.v.pObj->objectKind, kObjectKindProperty);
  }

  QBObjectBase* loose = NewStruct();
  // Without a slot there is nowhere to keep a prototype, so none is attached, but the class name
  // is still set.
  QBObjectBase_SetupBuiltinClass(loose, nullptr, "Loose", "LoosePrototype", members, 2);
  EXPECT_EQ(loose->prototype, nullptr);
  EXPECT_STREQ(loose->ClassName(), "Loose");
}

TEST_F(PropertyTest, NativeFunctionObjectHasLengthAndConstructsPlainObjects) {
  QBObjectBase* plain = JS_NewFunctionObject(&GetFortyTwo, 2, false);
  QBObjectBase* maker = JS_NewFunctionObject(&GetFortyTwo, 0, true);
  ASSERT_TRUE(IsFunctionObject(plain));
  auto* f = static_cast<CScriptRef*>(plain);
  EXPECT_STREQ(f->ClassName(), "Function");
  EXPECT_EQ(f->nativeFunction, &GetFortyTwo);
  EXPECT_EQ(f->hasInstance, &JS_DefaultHasInstance);
  // The third argument of JS_NewFunctionObject decides this: false leaves construct null, and
  // true, as for maker, installs a handler.
  EXPECT_EQ(f->construct, nullptr);
  Held length;
  JS_GetOwnProperty(plain, &length.v, "length");
  EXPECT_EQ(length.v.val, 2.0);
  EXPECT_EQ(length.v.flags, 0u);

  auto* m = static_cast<CScriptRef*>(maker);
  ASSERT_NE(m->construct, nullptr);
  RValue made{};
  RValue_SetUndefined(&made);
  m->construct(made, reinterpret_cast<CInstance*>(maker), nullptr, 0, nullptr);
  ASSERT_EQ(made.Kind(), kKindObject);
  EXPECT_STREQ(made.pObj->ClassName(), "Object");
  EXPECT_EQ(made.pObj->prototype, nullptr);
  // A map that was never allocated and one that is allocated but empty both count as having no
  // members.
  EXPECT_EQ(!made.pObj->varMap.HasBlock() || made.pObj->varMap.Count() == 0, true);
}

// An object value may hold a null pointer ("@@NullObject@@"): every entry answers it cleanly.
TEST_F(PropertyTest, NullObjectIsAnsweredWithoutAMember) {
  Held out;
  EXPECT_EQ(JS_GetProperty(nullptr, &out.v, "x"), kConvDone);
  EXPECT_EQ(out.v.Kind(), kKindUnset);
  EXPECT_FALSE(JS_CanPut(nullptr, "x"));
  RValue value = Real(1.0);
  EXPECT_EQ(JS_SetProperty(nullptr, &value, "x", false), kConvFailed);
  EXPECT_EQ(JS_DefineOwnProperty(nullptr, "x", &value, false), 0);
  Held deleted;
  // With a null object the delete answers 0 and raises nothing despite the throw flag, unlike a
  // missing name on a real object, which answers 1.
  JS_DeleteProperty(nullptr, &deleted.v, "x", true);
  EXPECT_EQ(deleted.v.Kind(), kKindBool);
  EXPECT_EQ(deleted.v.val, 0.0);
}

}  // namespace

}  // namespace property_test
