// load_csv: the text is read whole, measured in one pass (rows, first row's fields), then split
// into a new grid in a second pass; no row list is built in between.
#include "data/csv_reader.h"

#include <iterator>
#include <limits>
#include <string>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "data/file_builtins.h"
#include "data/file_builtins_internal.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (ArgGet(argc, args, 0)->Kind() != kKindString) {
    ReportErrorText("load_csv - parameter should be a filename");
    return;
  }
  RValue_SetReal(&result, LoadCSVToGrid(ArgGetString(argc, args, 0)));
}

constexpr BuiltinDef kCsvBuiltins[] = {
    {"load_csv", F_LoadCsv, 1},
};

}  // namespace

CsvShape Csv_Shape(std::string_view text) {
  CsvShape shape;
  std::string scratch;
  Csv_ForEachRow(text, [&](std::string_view row) {
    if (shape.rows == 0) shape.columns = Csv_SplitRow(row, scratch, [](int32_t, std::string_view) {});
    // More rows than an int32 counts can't make a grid: the count stops there.
    if (shape.rows < std::numeric_limits<int32_t>::max()) ++shape.rows;
  });
  return shape;
}

int32_t Csv_TextToGrid(std::string_view text) {
  const CsvShape shape = Csv_Shape(text);
  if (text.empty() || text[0] == '\0' || shape.rows == 0) return -1;
  const int32_t handle = DsGrid_Create(shape.columns, shape.rows);
  if (handle < 0) return -1;
  CDS_Grid* grid = g_DsGrids.Get(handle);
  std::string scratch;
  int32_t y = 0;
  Csv_ForEachRow(text, [&](std::string_view row) {
    // Fields past the first row's count are dropped; strings need no collector proxy.
    Csv_SplitRow(row, scratch, [&](int32_t x, std::string_view field) {
      if (RValue* cell = grid->Cell(x, y)) File_SetText(cell, field.data(), field.size());
    });
    ++y;
  });
  return handle;
}

int32_t LoadCSVToGrid(const char* name) {
  const std::string path = File_PathForReading(name);
  if (path.empty()) return -1;
  size_t size = 0;
  uint8_t* block = LoadWholeFile(path.c_str(), &size);
  if (block == nullptr) return -1;
  const int32_t handle = Csv_TextToGrid(std::string_view(reinterpret_cast<const char*>(block), size));
  MemoryManager::Free(block);
  return handle;
}

void Csv_RegisterBuiltins() { CodeRegisterBuiltins(kCsvBuiltins, std::size(kCsvBuiltins)); }
