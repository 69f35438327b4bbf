// The language built-ins' registration: every name in its fixed place (a compiled game calls a
// built-in by its place in the table) with its declared argument count, and the names that
// share one handler.
#include "vm/language_builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "vm/builtins.h"

namespace language_builtins_test {

namespace {

// One expected registration. Its position counts as well as its fields: row i of kExpected is
// checked against entry i + 1 of the built-in table, so reordering rows changes what the test
// demands.
struct Row {
  const char* name;
  // Compared for plain equality, so -1 is no wildcard: the row {"min", -1} fails if min is
  // registered with a count of 2.
  int32_t argc;
};

// The order and counts a game's compiled calls rely on.
constexpr Row kExpected[] = {
    {"is_bool", 1}, {"is_real", 1}, {"is_numeric", 1}, {"is_string", 1}, {"is_array", 1},
    {"is_undefined", 1}, {"is_int32", 1}, {"is_int64", 1}, {"is_ptr", 1}, {"is_vec3", 1},
    {"is_vec4", 1}, {"is_matrix", 1}, {"is_struct", 1}, {"qbAsm", 1}, {"method", 2},
    {"method_get_index", 1}, {"method_get_self", 1}, {"is_method", 1}, {"is_nan", 1},
    {"is_infinity", 1}, {"typeof", 1}, {"instanceof", 1}, {"array_length", 1},
    {"array_length_1d", 1}, {"array_length_2d", 2}, {"array_height_2d", 1}, {"array_get", 2},
    {"array_set", 3}, {"array_set_pre", 3}, {"array_set_post", 3}, {"array_get_2D", 2},
    {"array_set_2D", 3}, {"array_set_2D_pre", 3}, {"array_set_2D_post", 3}, {"array_equals", 2},
    {"array_create", -1}, {"array_copy", 5}, {"array_resize", 2}, {"array_push", -1},
    {"array_pop", 1}, {"array_insert", -1}, {"array_delete", 3}, {"array_sort", 2},
    {"@@array_set_owner@@", 1}, {"random", 1}, {"random_range", 2}, {"irandom", 1},
    {"irandom_range", 2}, {"random_set_seed", 1}, {"random_get_seed", 0}, {"randomize", 0},
    {"randomise", 0}, {"abs", 1}, {"round", 1}, {"floor", 1}, {"ceil", 1}, {"sign", 1}, {"frac", 1},
    {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1}, {"log2", 1}, {"log10", 1}, {"sin", 1},
    {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1}, {"arctan", 1}, {"arctan2", 2},
    {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1}, {"darccos", 1}, {"darctan", 1},
    {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2}, {"min", -1},
    {"max", -1}, {"mean", -1}, {"median", -1}, {"choose", -1}, {"clamp", 3}, {"lerp", 3},
    {"real", 1}, {"bool", 1}, {"string", 1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3},
    {"chr", 1}, {"ansi_char", 1}, {"ord", 1}, {"string_length", 1}, {"string_pos", 2},
    {"string_pos_ext", 3}, {"string_last_pos", 2}, {"string_last_pos_ext", 3}, {"string_copy", 3},
    {"string_char_at", 2}, {"string_ord_at", 2}, {"string_byte_length", 1}, {"string_byte_at", 2},
    {"string_set_byte_at", 3}, {"string_delete", 3}, {"string_insert", 3}, {"string_lower", 1},
    {"string_upper", 1}, {"string_repeat", 2}, {"string_letters", 1}, {"string_digits", 1},
    {"string_lettersdigits", 1}, {"string_replace", 3}, {"string_replace_all", 3},
    {"string_count", 2}, {"string_hash_to_newline", 1}, {"point_distance", 4},
    {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
    {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_normalized", 4},
    {"dot_product_3d", 6}, {"dot_product_3d_normalised", 6}, {"dot_product_3d_normalized", 6},
    {"math_set_epsilon", 1}, {"math_get_epsilon", 0}, {"angle_difference", 1},
    {"weak_ref_create", 1}, {"weak_ref_alive", 1}, {"weak_ref_any_alive", -1},
};

// The built-in table is global, so each test starts from a cleared one and leaves a cleared one to
// whichever test runs next in the process.
class LanguageBuiltinsTest : public ::testing::Test {
 protected:
  // The exact count checked below would be off if entries from an earlier test were still
  // registered.
  void SetUp() override { CodeClearBuiltins(); }
  void TearDown() override { CodeClearBuiltins(); }
};

TEST_F(LanguageBuiltinsTest, RegistersEveryNameInItsPlaceWithItsCount) {
  // Takes entry 0, so the group must append after what is already there: is_bool is expected at 1,
  // is_real at 2. The null handler does no harm here, as the loop starts past this entry and
  // nothing calls it.
  CodeRegisterBuiltin("first_of_another_group", nullptr, 0, true);
  RegisterMathBuiltins();
  // An assertion that stops the test, because the loop reads entries up to the size of kExpected
  // and a shorter table would not have filled them all. A built-in added to the group needs its
  // row here too.
  ASSERT_EQ(g_BuiltinCount, 1 + static_cast<int32_t>(std::size(kExpected)));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions[i + 1];
    // A name inserted or dropped midway shifts all that follow, so the first place reported is
    // where the order broke. That place is the row's index; the table index is one higher.
    EXPECT_STREQ(e.name, kExpected[i].name) << "place " << i;
    EXPECT_EQ(e.argc, kExpected[i].argc) << e.name;
    EXPECT_NE(e.handler, nullptr) << e.name;
  }
}

TEST_F(LanguageBuiltinsTest, SpellingsOfOneFunctionShareAHandlerAndOthersDoNot) {
  RegisterMathBuiltins();
  // Finds a handler by name. An id left at -1 gives null instead of indexing the table; two
  // missing names would then compare equal, but the failed lookup has already failed the test.
  auto handler = [](const char* name) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    return id >= 0 ? g_BuiltinFunctions[id].handler : nullptr;
  };
  const char* const kPairs[][2] = {
      {"array_length", "array_length_1d"},
      {"randomize", "randomise"},
      {"dot_product_normalised", "dot_product_normalized"},
      {"dot_product_3d_normalised", "dot_product_3d_normalized"},
  };
  for (const auto& pair : kPairs) EXPECT_EQ(handler(pair[0]), handler(pair[1])) << pair[0];
  // Without these two checks, a table that gave every name the same handler would pass the pairs
  // above.
  EXPECT_NE(handler("min"), handler("max"));
  EXPECT_NE(handler("string_replace"), handler("string_replace_all"));
}

}  // namespace

}  // namespace language_builtins_test
