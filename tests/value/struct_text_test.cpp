// Struct text forms and the JSON form of a struct.
#include "value/struct_text.h"

#include <gtest/gtest.h>
#include "data/json_from_value.h"
#include "support/owned_objects.h"

#include <json-c/json.h>

#include <string>
#include <vector>

#include "value/object.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/errors.h"

namespace struct_text_test {

namespace {

// Gives the cases two helpers around the text handlers, so a case compares a plain std::string and
// never has to free a script value itself.
class StructTextTest : public test::OwnedObjectsTest {
 protected:
  // A null struct stays null through the cast, which is how the cases run a handler without a
  // self.
  static CInstance* Self(QBObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

  // Calls the handler as a script call with no other instance and no arguments. The result's
  // record is read without a check, so this suits only handlers that store a string.
  std::string Text(void (*handler)(RValue&, CInstance*, CInstance*, int32_t, RValue*),
                   QBObjectBase* self) {
    RValue result{};
    result.kind = kKindUndefined;
    handler(result, Self(self), nullptr, 0, nullptr);
    // Copied out before the free below, which drops the result's reference to the record holding
    // these characters.
    std::string text = result.pRefString->text;
    RValue_Free(&result);
    return text;
  }
};

TEST_F(StructTextTest, MembersPrintAsNameColonValue) {
  QBObjectBase* empty = NewStruct();
  EXPECT_EQ(Text(StructToString, empty), "{  }");
  EXPECT_EQ(Text(StructToString, nullptr), "{  }");

  QBObjectBase* s = NewStruct();
  s->AddRealMember("a", 1, kFlagsAllMember);
  s->AddRealMember("b", 2.5, kFlagsAllMember);
  RValue undefined{};
  undefined.kind = kKindUndefined;
  s->AddValueMember("u", &undefined, kFlagsAllMember);  // printed without a report
  s->GetMemberByName("onlyRead");                          // an unset cell: left out
  const std::string text = Text(StructToString, s);
  // Map order is the map's own; check each piece and the frame.
  EXPECT_EQ(text.substr(0, 2), "{ ");
  EXPECT_EQ(text.substr(text.size() - 2), " }");
  EXPECT_NE(text.find("a : 1"), std::string::npos) << text;
  EXPECT_NE(text.find("b : 2.50"), std::string::npos) << text;
  EXPECT_NE(text.find("u : undefined"), std::string::npos) << text;
  EXPECT_EQ(text.find("onlyRead"), std::string::npos) << text;
  // The pieces have the same total length in whatever order the map yields them: 2 + 5 + 2 + 8 + 2
  // + 13 + 2 = 34. An extra member or separator would pass the searches above but fail here.
  EXPECT_EQ(text.size(), std::string("{ a : 1, b : 2.50, u : undefined }").size()) << text;
}

TEST_F(StructTextTest, ASelfReferenceIsMarkedOnce) {
  QBObjectBase* s = NewStruct();
  s->AddObjectMember("self", s, kFlagsAllMember);
  // The struct is entered once more through its own member, and the warning replaces it at the
  // next meeting, hence two levels of braces.
  EXPECT_EQ(Text(StructToString, s), "{ self : { self : \"Warning: recursive struct found\" } }");
}

TEST_F(StructTextTest, BuiltinClassesPrintThePrototypeChain) {
  QBObjectBase* base = NewStruct();
  base->AddRealMember("depth", 3, kFlagsAllMember);
  QBObjectBase* empty = NewStruct();
  // The chain runs self, empty, base. After "x : 1" the move to empty adds one ", " and the move
  // to base another, which leaves the doubled separator in the expected text.
  empty->prototype = base;
  QBObjectBase* self = NewStruct();
  self->AddRealMember("x", 1, kFlagsAllMember);
  self->prototype = empty;
  // Every move to a further object adds ", ", even past one that prints nothing.
  EXPECT_EQ(Text(BuiltinClassToString, self), "{ x : 1, , depth : 3 }");
  EXPECT_EQ(Text(BuiltinClassToString, nullptr), "{  }");
}

TEST_F(StructTextTest, JsonLeavesOutMethodsAndUnsetMembers) {
  QBObjectBase* method = NewStruct();
  // The kind of the object pointed to makes "run" a method; it is added just like "inner", which
  // is written out.
  method->objectKind = kObjectKindFunction;
  QBObjectBase* inner = NewStruct();
  inner->AddStringMember("name", "x", kFlagsAllMember);
  QBObjectBase* s = NewStruct();
  s->AddRealMember("a", 1.5, kFlagsAllMember);
  s->AddBoolMember("ok", true, kFlagsAllMember);
  s->AddObjectMember("inner", inner, kFlagsAllMember);
  s->AddObjectMember("run", method, kFlagsAllMember);
  s->AddObjectMember("loop", s, kFlagsAllMember);
  s->GetMemberByName("unset");
  json_object* json = StructToJSON(s);
  // json_object_object_get_ex lends its result without adding a reference, so only the root is put
  // at the end.
  json_object* member = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(json, "a", &member));
  EXPECT_EQ(json_object_get_double(member), 1.5);
  ASSERT_TRUE(json_object_object_get_ex(json, "ok", &member));
  EXPECT_TRUE(json_object_get_boolean(member));
  ASSERT_TRUE(json_object_object_get_ex(json, "inner", &member));
  EXPECT_STREQ(json_object_to_json_string_ext(member, JSON_C_TO_STRING_PLAIN), "{\"name\":\"x\"}");
  EXPECT_FALSE(json_object_object_get_ex(json, "run", nullptr));
  EXPECT_FALSE(json_object_object_get_ex(json, "unset", nullptr));
  // A struct that holds itself is written once: the inner reference becomes null.
  ASSERT_TRUE(json_object_object_get_ex(json, "loop", &member));
  EXPECT_EQ(json_object_get_type(member), json_type_object);
  // json-c represents a JSON null as a null pointer, so the pointer alone could also mean a
  // missing key. The assertion that the key exists tells the two apart.
  json_object* inner_loop = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(member, "loop", &inner_loop));
  EXPECT_EQ(inner_loop, nullptr);
  json_object_put(json);

  json_object* none = StructToJSON(NewStruct());
  EXPECT_EQ(json_object_object_length(none), 0);
  json_object_put(none);
}

}  // namespace

}  // namespace struct_text_test
