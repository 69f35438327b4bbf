// The container group's registration: every name with its argument count in its fixed place
// (a built-in's function id is its place in the registry), written out from the documented
// lists rather than taken from the table under test; the swap of the grid accessors, which
// replaces both handlers together and can be undone; and the services other subsystems call
// directly (the string-keyed map adders and the checked list lookup); and, called as the
// interpreter calls them, what scripts cannot reach easily: int32 handle arguments and the
// unchecked grid accessors.
#include "data/ds_builtins.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "ds_test_env.h"
#include "support/builtin_rows.h"
#include "support/capture_console.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace ds_builtins_test {

namespace {

using Rows = test::BuiltinRows;

// Appends "<prefix><name>" for every name with the one argument count they share.
void Add(Rows& rows, const std::string& prefix, std::initializer_list<const char*> names,
         int32_t argc) {
  for (const char* name : names) rows.emplace_back(prefix + name, argc);
}

Rows ExpectedRows() {
  Rows r;
  Add(r, "ds_", {"set_precision"}, 1);
  Add(r, "ds_", {"exists"}, 2);

  const std::string stack = "ds_stack_";
  Add(r, stack, {"create"}, 0);
  Add(r, stack, {"destroy", "clear"}, 1);
  Add(r, stack, {"copy"}, 2);
  Add(r, stack, {"size", "empty"}, 1);
  Add(r, stack, {"push"}, -1);
  Add(r, stack, {"pop", "top", "write"}, 1);
  Add(r, stack, {"read"}, 2);

  const std::string queue = "ds_queue_";
  Add(r, queue, {"create"}, 0);
  Add(r, queue, {"destroy", "clear"}, 1);
  Add(r, queue, {"copy"}, 2);
  Add(r, queue, {"size", "empty", "write"}, 1);
  Add(r, queue, {"read"}, 2);
  Add(r, queue, {"enqueue"}, -1);
  Add(r, queue, {"dequeue", "head", "tail"}, 1);

  const std::string priority = "ds_priority_";
  Add(r, priority, {"create"}, 0);
  Add(r, priority, {"destroy", "clear"}, 1);
  Add(r, priority, {"copy"}, 2);
  Add(r, priority, {"size", "empty", "write"}, 1);
  Add(r, priority, {"add", "change_priority"}, 3);
  Add(r, priority, {"find_priority", "delete_value"}, 2);
  Add(r, priority, {"delete_min", "delete_max", "find_min", "find_max"}, 1);
  Add(r, priority, {"read"}, 2);

  const std::string list = "ds_list_";
  Add(r, list, {"create"}, 0);
  Add(r, list, {"destroy", "clear"}, 1);
  Add(r, list, {"copy"}, 2);
  Add(r, list, {"size", "empty"}, 1);
  Add(r, list, {"add"}, -1);
  Add(r, list, {"insert", "replace"}, 3);
  Add(r, list,
      {"delete", "find_index", "find_value", "is_map", "is_list", "mark_as_map", "mark_as_list",
       "sort"},
      2);
  Add(r, list, {"shuffle", "write"}, 1);
  Add(r, list, {"read"}, 2);
  Add(r, list, {"set", "set_post", "set_pre"}, 3);

  const std::string map = "ds_map_";
  Add(r, map, {"create"}, 0);
  Add(r, map, {"destroy", "clear"}, 1);
  Add(r, map, {"copy"}, 2);
  Add(r, map, {"size", "empty"}, 1);
  Add(r, map, {"exists"}, 2);
  Add(r, map,
      {"add", "set", "set_pre", "set_post", "replace", "add_list", "add_map", "replace_list",
       "replace_map"},
      3);
  Add(r, map, {"delete", "find_value", "is_map", "is_list"}, 2);
  Add(r, map, {"find_first", "find_last"}, 1);
  Add(r, map, {"find_next", "find_previous"}, 2);
  Add(r, map, {"keys_to_array", "values_to_array"}, -1);
  Add(r, map, {"write"}, 1);
  Add(r, map, {"read"}, 2);
  Add(r, map, {"secure_save"}, 2);
  Add(r, map, {"secure_load"}, 1);
  Add(r, map, {"secure_save_buffer"}, 2);
  Add(r, map, {"secure_load_buffer"}, 1);

  const std::string grid = "ds_grid_";
  Add(r, grid, {"create"}, 2);
  Add(r, grid, {"destroy"}, 1);
  Add(r, grid, {"copy"}, 2);
  Add(r, grid, {"resize"}, 3);
  Add(r, grid, {"width", "height"}, 1);
  Add(r, grid, {"clear"}, 2);
  Add(r, grid, {"get"}, 3);
  Add(r, grid, {"set", "set_pre", "set_post", "add", "multiply"}, 4);
  Add(r, grid, {"set_region", "add_region", "multiply_region"}, 6);
  Add(r, grid, {"set_disk", "add_disk", "multiply_disk"}, 5);
  Add(r, grid, {"set_grid_region", "add_grid_region", "multiply_grid_region"}, 8);
  Add(r, grid, {"get_sum", "get_max", "get_min", "get_mean"}, 5);
  Add(r, grid, {"get_disk_sum", "get_disk_max", "get_disk_min", "get_disk_mean"}, 4);
  Add(r, grid, {"value_exists", "value_x", "value_y"}, 6);
  Add(r, grid, {"value_disk_exists", "value_disk_x", "value_disk_y"}, 5);
  Add(r, grid, {"shuffle"}, 1);
  Add(r, grid, {"sort"}, 3);
  Add(r, grid, {"write"}, 1);
  Add(r, grid, {"read"}, 2);
  return r;
}

BuiltinHandler HandlerOf(const char* name) {
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id)) return nullptr;
  BuiltinHandler handler = nullptr;
  const char* found = nullptr;
  int32_t argc = 0;
  CodeGetBuiltinInfo(id, &found, &handler, &argc);
  return handler;
}

TEST(DsBuiltinsRegistration, NamesCountsAndOrder) {
  CodeClearBuiltins();
  RegisterDataStructureBuiltins();
  Rows expected = ExpectedRows();
  EXPECT_EQ(expected.size(), 136u);
  // The secure map files need the file layer: the table answers them "not available".
  std::erase_if(expected, [](const auto& row) { return row.first.starts_with("ds_map_secure_"); });
  EXPECT_EQ(expected.size(), 132u);
  EXPECT_EQ(test::RegisteredBuiltinRows(), expected);
  CodeClearBuiltins();
}

TEST(DsBuiltinsRegistration, GridAccessorsSwapTogetherAndBack) {
  CodeClearBuiltins();
  RegisterDataStructureBuiltins();
  const int32_t count = g_BuiltinCount;
  EXPECT_EQ(HandlerOf("ds_grid_get"), &F_DsGridGet);
  EXPECT_EQ(HandlerOf("ds_grid_set"), &F_DsGridSet);
  DsGrid_RegisterAccessors(false);
  EXPECT_EQ(HandlerOf("ds_grid_get"), &F_DsGridGetUnchecked);
  EXPECT_EQ(HandlerOf("ds_grid_set"), &F_DsGridSetUnchecked);
  EXPECT_EQ(g_BuiltinCount, count);  // replaced in place, nothing appended
  DsGrid_RegisterAccessors(true);
  EXPECT_EQ(HandlerOf("ds_grid_get"), &F_DsGridGet);
  EXPECT_EQ(HandlerOf("ds_grid_set"), &F_DsGridSet);
  CodeClearBuiltins();
}

using DsServicesTest = dstest::DsTest;

// The value stored under a text key, or null.
const RValue* ValueAt(int32_t map, const char* key) {
  ScopedRValue k;
  RValueSetString(k.get(), key);
  const DsMapEntry* e = g_DsMaps.Get(map)->Find(k.get());
  return e != nullptr ? &e->value : nullptr;
}

TEST_F(DsServicesTest, MapAddersAddOnceAndRefuseBadMapsAndNullKeys) {
  const int32_t map = DsMapPool_Store(new CDS_Map());
  EXPECT_TRUE(DsMapAddString(map, "ip", "127.0.0.1"));
  EXPECT_TRUE(DsMapAddDouble(map, "port", 6510));
  EXPECT_TRUE(DsMapAddInt64(map, "big", int64_t{1} << 40));
  // An existing key is left as it is, whatever the kind of the new value.
  EXPECT_FALSE(DsMapAddString(map, "port", "other"));
  EXPECT_FALSE(DsMapAddDouble(map, "ip", 1));
  EXPECT_FALSE(DsMapAddInt64(map, "big", 7));
  EXPECT_TRUE(DsMapAddString(map, "empty", nullptr));
  // Bad handles, free slots and null keys add nothing and are not reported.
  EXPECT_FALSE(DsMapAddDouble(map + 1, "x", 1));
  EXPECT_FALSE(DsMapAddDouble(-1, "x", 1));
  EXPECT_FALSE(DsMapAddString(map, nullptr, "x"));
  ASSERT_EQ(g_DsMaps.Get(map)->Size(), 4);

  const RValue* ip = ValueAt(map, "ip");
  ASSERT_NE(ip, nullptr);
  ASSERT_EQ(ip->Kind(), kKindString);
  EXPECT_STREQ(ip->pRefString->text, "127.0.0.1");
  const RValue* port = ValueAt(map, "port");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->kind, kKindReal);
  EXPECT_EQ(port->val, 6510.0);
  const RValue* big = ValueAt(map, "big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->kind, kKindInt64);
  EXPECT_EQ(big->v64, int64_t{1} << 40);
  const RValue* empty = ValueAt(map, "empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->pRefString->text, "");
}

TEST_F(DsServicesTest, CheckedListLookupReportsBadHandles) {
  const int32_t list = DsListCreate();
  g_SuppressErrors = true;
  for (const int32_t bad : {-1, list + 1, 1000}) {
    SCOPED_TRACE(bad);
    g_ErrorRaised = false;
    EXPECT_EQ(DsList_GetChecked(bad), nullptr);
    EXPECT_TRUE(g_ErrorRaised);
  }
  g_ErrorRaised = false;
  EXPECT_EQ(DsList_GetChecked(list), g_DsLists.Get(list));
  EXPECT_FALSE(g_ErrorRaised);
  DsList_DestroyHandle(list);
  EXPECT_EQ(DsList_GetChecked(list), nullptr);  // a free slot is a bad handle
  EXPECT_TRUE(g_ErrorRaised);
}

// Calls a registered built-in with 'args' as the interpreter would; the result is released by
// the caller.
RValue CallBuiltin(const char* name, std::vector<RValue> args) {
  RValue result;
  RValue_SetUndefined(&result);
  BuiltinHandler handler = HandlerOf(name);
  EXPECT_NE(handler, nullptr) << name;
  if (handler != nullptr) {
    handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
  }
  return result;
}

class DsHandlerTest : public dstest::DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    CodeClearBuiltins();
    RegisterDataStructureBuiltins();
    g_SuppressErrors = true;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    CodeClearBuiltins();
    DsTest::TearDown();
  }
};

TEST_F(DsHandlerTest, AddListRefusesAnInt32HandleThatReplaceListAccepts) {
  for (int i = 0; i < 4; ++i) DsListCreate();
  const int32_t map = DsMapPool_Store(new CDS_Map());
  const test::Str key("k");
  RValue r = CallBuiltin("ds_map_add_list", {test::Real(map), key.v, test::Int32(3)});
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(r.kind, kKindReal);  // the preset stays
  EXPECT_EQ(r.val, 0.0);
  EXPECT_EQ(g_DsMaps.Get(map)->Size(), 0);

  g_ErrorRaised = false;
  r = CallBuiltin("ds_map_replace_list", {test::Real(map), key.v, test::Int32(3)});
  EXPECT_FALSE(g_ErrorRaised);
  EXPECT_EQ(r.val, 0.0);  // added, not replaced
  const DsMapEntry* e = g_DsMaps.Get(map)->Find(&key.v);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value.kind, kKindInt32 | kDsMarkList);
  EXPECT_EQ(e->value.v32, 3);
  // Read back without the mark, the int32 kind kept.
  r = CallBuiltin("ds_map_find_value", {test::Real(map), key.v});
  EXPECT_EQ(r.kind, kKindInt32);
  EXPECT_EQ(r.v32, 3);
}

TEST_F(DsHandlerTest, UncheckedGridAccessorsSkipBadCellsWithoutAWord) {
  const int32_t grid = DsGrid_Create(2, 2);
  ASSERT_GE(grid, 0);
  const RValue seven = test::Real(7);
  struct Case {
    int32_t handle, x, y;
    bool inside;
  } cases[] = {{grid, 1, 1, true},  {grid, -1, 0, false},    {grid, 2, 0, false},
               {grid, 0, 2, false}, {grid + 1, 0, 0, false}, {-1, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.handle) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    test::ConsoleCapture out(g_pOutputConsole);
    g_ErrorRaised = false;
    RValue args[] = {test::Real(c.handle), test::Real(c.x), test::Real(c.y), seven};
    RValue result;
    RValue_SetUndefined(&result);
    F_DsGridGetUnchecked(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.kind, c.inside ? kKindReal : kKindUndefined);
    F_DsGridSetUnchecked(result, nullptr, nullptr, 4, args);
    EXPECT_EQ(out.text, "");
    EXPECT_FALSE(g_ErrorRaised);
  }
  // Only the cell inside was written.
  const CDS_Grid* g = g_DsGrids.Get(grid);
  EXPECT_EQ(g->Cell(1, 1)->val, 7.0);
  EXPECT_EQ(g->Cell(0, 0)->val + g->Cell(1, 0)->val + g->Cell(0, 1)->val, 0.0);
  // The checked pair prints the line for the same cell.
  test::ConsoleCapture out(g_pOutputConsole);
  RValue args[] = {test::Real(grid), test::Real(-1), test::Real(0)};
  RValue result;
  RValue_SetUndefined(&result);
  F_DsGridGet(result, nullptr, nullptr, 3, args);
  EXPECT_EQ(result.kind, kKindUndefined);
  EXPECT_EQ(out.text, "Grid " + std::to_string(grid) +
                          ", index out of bounds writing [-1,0] - size is [2,2]\n");
}

}  // namespace

}  // namespace ds_builtins_test
