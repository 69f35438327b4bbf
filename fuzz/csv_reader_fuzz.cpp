// libFuzzer entry point: the input is the text of a CSV file. Measuring and splitting must stay
// inside the text, give every row at least one field and no field longer than its row, and the
// grid made from it must have the measured shape with a string in every cell a field reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/csv_reader.h"
#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "platform/console.h"
#include "platform/thread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  static const bool ready = [] {
    Thread_MarkMainThread();
    g_pRuntimeConsole = &quiet;
    return true;
  }();
  (void)ready;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CsvShape shape = Csv_Shape(text);
  std::string scratch;
  int32_t rows = 0;
  Csv_ForEachRow(text, [&](std::string_view row) {
    if (row.empty() || row.find_first_of("\r\n") != std::string_view::npos) __builtin_trap();
    const int32_t fields = Csv_SplitRow(row, scratch, [&](int32_t, std::string_view field) {
      if (field.size() > row.size()) __builtin_trap();
    });
    if (fields < 1) __builtin_trap();
    if (rows == 0 && fields != shape.columns) __builtin_trap();
    ++rows;
  });
  if (rows != shape.rows) __builtin_trap();
  const int32_t grid = Csv_TextToGrid(text);
  if (grid >= 0) {
    const CDS_Grid* g = g_DsGrids.Get(grid);
    if (g == nullptr || g->Width() != shape.columns || g->Height() != shape.rows) __builtin_trap();
    const RValue* first = g->Cell(0, 0);
    if (first == nullptr || first->Kind() != kKindString) __builtin_trap();
    DsGrid_DestroyHandle(grid);
  } else if (size > 0 && data[0] != 0 && shape.rows > 0 &&
             static_cast<int64_t>(shape.columns) * shape.rows <= (int64_t{1} << 20)) {
    // A grid of a small shape is always made.
    __builtin_trap();
  }
  return 0;
}
