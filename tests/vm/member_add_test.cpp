// Stores that add a member a struct does not have yet, through self (a constructor's own stores)
// and stacktop: the member lands in the struct's map where the general store puts it, so the
// struct lists its members as a literal of the same members in the same order does, also past
// the map's first capacity; every kind of value arrives whole; and a member that the prototype
// holds as a native property is written through its setter, never shadowed by an own cell.
// Every program runs through the decoded handlers and through the debug loop; both must agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "support/assembler.h"
#include "support/object_types.h"
#include "support/script_game.h"
#include "support/test_room.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace member_add_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

constexpr int kMembers = 12;  // past the first capacity (8) and its first growth (16)

// The member names of a struct in its map's order.
std::vector<std::string> MemberOrder(QBObjectBase* object) {
  std::vector<std::string> names;
  if (object == nullptr || !object->varMap.HasBlock()) return names;
  object->varMap.ForEach([&](CObjectVarMap::Entry& e) { names.push_back(VariableNameById(e.id)); });
  return names;
}

const RValue* Member(QBObjectBase* object, const char* name) {
  bool found = false;
  const RValue* cell = Object_GetMemberIfExists(object, name, &found);
  return found ? cell : nullptr;
}

// The values a native property's setter was given.
std::vector<double> g_setValues;

void RecordingSetter(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  g_setValues.push_back(RValueToReal(&args[0]));
}

// A native property whose setter records what it is given (no getter).
QBObjectBase* MakeProperty() {
  QBObjectBase* p = QBObjectBase_Alloc(3, kKindUnset, kObjectKindProperty, true);
  for (int i = 0; i < 3; ++i) {
    p->slots[i].kind = kKindPtr;
    p->slots[i].ptr = nullptr;
  }
  p->slots[2].ptr = reinterpret_cast<void*>(&RecordingSetter);
  return p;
}

class MemberAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld(8, Instance_RegisterVariables);
    InstanceRegistry_Clear();
    test::DefineObjectType(3, "obj_player", -1);
    self_ = new CInstance(0, 0, 100001, 3, false);
    room_.Add(self_);
    g_setValues.clear();
  }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    InstanceRegistry_Clear();
    test::StopVMWorld();
  }

  // Runs 'text' with 'argument' as argument0; 'result' receives what it returns (the caller
  // frees it). Returns the error text, empty when none was raised.
  std::string RunOnce(const std::string& text, bool general, RValue argument, RValue* result) {
    test::AsmCode code;
    if (!code.Load(text, 8, 0)) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      return "assembly failed";
    }
    RValue_SetUndefined(result);
    std::string error;
    test::RunCodeOneWay(code.code(), general, self_, result, 1, &argument, &error);
    return error;
  }

  test::TestRoom room_{false};
  CInstance* self_ = nullptr;
};

// Six passes, each making a new struct p and storing members m0..m11 = k + pass into it through
// 'store' (one instruction per member, so each runs on six structs); returns the last p.
std::string MakeMembers(const std::string& open, const std::string& close, const char* target) {
  std::string body = "call.i @@NewObject@@ 0\npop.v.v local.p\n" + open;
  for (int k = 0; k < kMembers; ++k) {
    body += "pushlocal.v local.i\npushint.e " + std::to_string(k) + "\nadd.i.v\n";
    if (std::string(target) == "stacktop") body += "pushlocal.v local.p\n";
    body += "pop.v.v " + std::string(target) + ".m" + std::to_string(k) + "\n";
  }
  body += close;
  return "pushint.e 0\npop.v.i local.i\ntop:\npushlocal.v local.i\npushint.e 6\nset.i.v lt\n"
         "bf done\n" + body + "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
         "b top\ndone:\npushlocal.v local.p\nret.v\n";
}

// Members added one store at a time list as the literal of the same members does, through
// self and stacktop, both ways, and hold their values.
TEST_F(MemberAddTest, AddedMembersListAsTheSameLiteral) {
  std::vector<RValue> pairs;
  for (int k = 0; k < kMembers; ++k) {
    const std::string name = "m" + std::to_string(k);
    pairs.push_back(test::StringValue(name.c_str()));
    pairs.push_back(test::Real(k));
  }
  RValue literal;
  RValue_SetUndefined(&literal);
  F_NewObject(literal, nullptr, nullptr, static_cast<int32_t>(pairs.size()), pairs.data());
  const std::vector<std::string> expected = MemberOrder(literal.pObj);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kMembers));

  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"stacktop", MakeMembers("", "", "stacktop")},
      {"self inside with", MakeMembers("pushlocal.v local.p\npushenv wend struct\nwbody:\n",
                                       "wend:\npopenv wbody\n", "self")},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? ", general" : ", decoded"));
      RValue made;
      const std::string error = RunOnce(c.text, general, test::Undefined(), &made);
      EXPECT_EQ(error, "");
      ASSERT_EQ(made.Kind(), kKindObject);
      EXPECT_EQ(MemberOrder(made.pObj), expected);
      for (int k = 0; k < kMembers; ++k) {
        const RValue* cell = Member(made.pObj, ("m" + std::to_string(k)).c_str());
        ASSERT_NE(cell, nullptr) << k;
        EXPECT_EQ(RValueToReal(cell), 5 + k) << k;  // the last pass, i = 5
      }
      RValue_Free(&made);
    }
  }
  for (RValue& v : pairs) RValue_Free(&v);
  RValue_Free(&literal);
}

// New members of every kind arrive whole: plain kinds are copied, a string and a struct are
// held by the member.
TEST_F(MemberAddTest, AddedMembersOfEveryKind) {
  const std::string stores =
      "push.d 2.5\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.r\n"
      "push.i 7\nconv.i.v\npushlocal.v local.p\npop.v.v stacktop.n\n"
      "push.e 1\nconv.b.v\npushlocal.v local.p\npop.v.v stacktop.b\n"
      "push.s \"word\"\nconv.s.v\npushlocal.v local.p\npop.v.v stacktop.s\n"
      "call.i @@NewObject@@ 0\npushlocal.v local.p\npop.v.v stacktop.o\n"
      "pushlocal.v local.p\npushenv wend struct\nwbody:\n"
      "push.d 4.5\nconv.d.v\npop.v.v self.sr\npush.s \"self\"\nconv.s.v\npop.v.v self.ss\n"
      "wend:\npopenv wbody\n";
  const std::string text = "call.i @@NewObject@@ 0\npop.v.v local.p\n" + stores +
                           "pushlocal.v local.p\nret.v\n";
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    RValue made;
    EXPECT_EQ(RunOnce(text, general, test::Undefined(), &made), "");
    ASSERT_EQ(made.Kind(), kKindObject);
    QBObjectBase* p = made.pObj;
    const RValue* r = Member(p, "r");
    const RValue* n = Member(p, "n");
    const RValue* b = Member(p, "b");
    const RValue* s = Member(p, "s");
    const RValue* o = Member(p, "o");
    const RValue* sr = Member(p, "sr");
    const RValue* ss = Member(p, "ss");
    ASSERT_TRUE(r && n && b && s && o && sr && ss);
    EXPECT_EQ(r->Kind(), kKindReal);
    EXPECT_EQ(r->val, 2.5);
    EXPECT_EQ(n->Kind(), kKindReal);  // an int32 made a value is a number
    EXPECT_EQ(n->val, 7.0);
    EXPECT_EQ(b->Kind(), kKindBool);
    EXPECT_EQ(b->val, 1.0);
    EXPECT_EQ(s->Kind(), kKindString);
    EXPECT_EQ(test::StringText(*s), "word");
    ASSERT_EQ(o->Kind(), kKindObject);
    EXPECT_EQ(o->pObj->objectKind, kObjectKindStruct);
    EXPECT_NE(o->pObj, p);
    EXPECT_EQ(sr->val, 4.5);
    EXPECT_EQ(test::StringText(*ss), "self");
    EXPECT_EQ(MemberOrder(p).size(), 7u);
    RValue_Free(&made);
  }
}

// A member the prototype holds as a native property is written through the property's setter
// on every pass, through self and stacktop; the struct gets no own cell for it. Another new
// member beside it is the struct's own.
TEST_F(MemberAddTest, PrototypePropertyIsWrittenThroughNotShadowed) {
  QBObjectBase* proto = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  const int32_t pxId = VariableIdByNameOrAdd("px");
  RValue* protoCell = proto->GetSlot(pxId);
  ASSERT_NE(protoCell, nullptr);
  protoCell->kind = kKindObject;
  protoCell->pObj = MakeProperty();
  const std::string text =
      "push.v argument.argument0\npop.v.v local.p\n"
      "pushint.e 0\npop.v.i local.i\ntop:\npushlocal.v local.i\npushint.e 3\nset.i.v lt\nbf done\n"
      "pushlocal.v local.i\npushlocal.v local.p\npop.v.v stacktop.px\n"
      "pushlocal.v local.p\npushenv wend struct\nwbody:\n"
      "pushlocal.v local.i\npush.d 10\nadd.d.v\npop.v.v self.px\n"
      "pushlocal.v local.i\npop.v.v self.own\n"
      "wend:\npopenv wbody\n"
      "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n"
      "push.d 0\nconv.d.v\nret.v\n";
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    object->prototype = proto;
    RValue argument{};
    argument.kind = kKindObject;
    argument.pObj = object;
    g_setValues.clear();
    RValue result;
    EXPECT_EQ(RunOnce(text, general, argument, &result), "");
    RValue_Free(&result);
    EXPECT_EQ(g_setValues, (std::vector<double>{0, 10, 1, 11, 2, 12}));
    EXPECT_EQ(Object_FindOwnCell(object, pxId), nullptr);
    const RValue* own = Member(object, "own");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(RValueToReal(own), 2);
    EXPECT_EQ(MemberOrder(object), std::vector<std::string>{"own"});
  }
}

// A store into a member that sits away from its home entry (another member took that entry
// first) finds it there and overwrites it, through stacktop and self, whatever entry the
// instruction's cache names: the struct keeps its member count and the member its cell.
TEST_F(MemberAddTest, StoreFindsAMemberAwayFromItsHomeEntry) {
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    // Ids that agree in their low six bits share a home entry in any map of up to 64 entries:
    // the first of two such members takes it, the second lands after it.
    std::vector<std::string> names;
    for (int k = 0; k <= 64; ++k) names.push_back("h" + std::to_string(k));
    std::vector<int32_t> ids;
    for (const std::string& name : names) ids.push_back(VariableIdByNameOrAdd(name.c_str()));
    size_t first = 0;
    size_t second = 0;
    for (size_t i = 0; i < ids.size() && second == 0; ++i) {
      for (size_t j = i + 1; j < ids.size(); ++j) {
        if (((ids[j] - ids[i]) & 63) == 0) {
          first = i;
          second = j;
          break;
        }
      }
    }
    ASSERT_NE(second, 0u) << "no two ids share their low bits";
    QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    for (const size_t i : {first, second}) {
      RValue* cell = object->GetSlot(ids[i]);
      ASSERT_NE(cell, nullptr);
      cell->kind = kKindReal;
      cell->val = static_cast<double>(i);
    }
    const std::string away = names[second];
    const CObjectVarMap* map = &object->varMap;
    ASSERT_EQ(map->FindAtHome(ids[second]), nullptr) << "the member sits at its home entry";
    ASSERT_NE(map->Find(ids[second]), nullptr);
    const int32_t count = object->varMap.Count();
    const RValue* before = Object_FindOwnCell(object, ids[second]);
    const std::string text =
        "push.v argument.argument0\npop.v.v local.p\n"
        "push.d 7\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop." + away + "\n"
        "push.d 8\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop." + away + "\n"
        "pushlocal.v local.p\npushenv wend struct\nwbody:\n"
        "push.d 9\nconv.d.v\npop.v.v self." + away + "\n"
        "wend:\npopenv wbody\n"
        "push.d 0\nconv.d.v\nret.v\n";
    RValue argument{};
    argument.kind = kKindObject;
    argument.pObj = object;
    RValue result;
    EXPECT_EQ(RunOnce(text, general, argument, &result), "");
    RValue_Free(&result);
    EXPECT_EQ(object->varMap.Count(), count);
    const RValue* cell = Member(object, away.c_str());
    EXPECT_EQ(cell, before);  // written in place, not replaced by a new cell
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(RValueToReal(cell), 9);
  }
}

}  // namespace

}  // namespace member_add_test
