// The comma-separated text reader behind load_csv. A text ends at its first zero byte; CR, LF
// and CR LF end lines and empty lines make no row (quotes never span lines). Fields split at
// commas outside quotes: a quote at a field's start opens quoting, a quote followed by a comma
// or the row's end closes it while quoting, and every other quote is dropped the first time and
// kept the second (a doubled quote gives one). The first row's field count is the column count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The first position at or after 'at' holding 'a' or 'b', else npos. (string_view's
// find_first_of looks each byte up in the set with a call; a two-byte set is cheaper inline.)
inline size_t Csv_FindEither(std::string_view text, size_t at, char a, char b) {
  for (; at < text.size(); ++at) {
    if (text[at] == a || text[at] == b) return at;
  }
  return std::string_view::npos;
}

// Calls 'onRow(row)' for each non-empty line of 'text', in order; stops at the first zero byte.
template <class OnRow>
void Csv_ForEachRow(std::string_view text, OnRow&& onRow) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = Csv_FindEither(text, at, '\r', '\n');
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > at) onRow(text.substr(at, stop - at));
    at = stop + 1;
  }
}

// Splits one row into fields, calling 'onField(index, text)' for each. A field without quotes is
// a view of 'row' itself; others are built in 'scratch', which holds them while the call runs.
// Returns the number of fields.
template <class OnField>
int32_t Csv_SplitRow(std::string_view row, std::string& scratch, OnField&& onField) {
  int32_t index = 0;
  size_t at = 0;
  for (;;) {
    // The common field: no quote before the comma that ends it.
    if (at >= row.size() || row[at] != '"') {
      const size_t stop = Csv_FindEither(row, at, ',', '"');
      if (stop == std::string_view::npos || row[stop] == ',') {
        const size_t end = stop == std::string_view::npos ? row.size() : stop;
        onField(index++, row.substr(at, end - at));
        if (stop == std::string_view::npos) return index;
        at = stop + 1;
        continue;
      }
    }
    scratch.clear();
    bool quoting = false;
    bool dropNextQuote = true;  // the alternation of quotes that neither open nor close
    if (at < row.size() && row[at] == '"') {
      quoting = true;
      ++at;
    }
    bool endedByComma = false;
    while (at < row.size()) {
      const char c = row[at++];
      if (c == ',' && !quoting) {
        endedByComma = true;
        break;
      }
      if (c != '"') {
        scratch += c;
        continue;
      }
      if (quoting && (at == row.size() || row[at] == ',')) {
        quoting = false;
        continue;
      }
      if (!dropNextQuote) scratch += '"';
      dropNextQuote = !dropNextQuote;
    }
    onField(index++, std::string_view(scratch));
    if (!endedByComma) return index;
  }
}

// The number of rows and the first row's field count (0 x 0 for a text with no row).
struct CsvShape {
  int32_t columns = 0;
  int32_t rows = 0;
};
CsvShape Csv_Shape(std::string_view text);

// A new grid of the text's shape whose cells hold its fields as strings (cells a short row lacks
// keep 0); -1 for an empty text, one starting with a zero byte, or a grid that can't be made.
int32_t Csv_TextToGrid(std::string_view text);
// load_csv of 'name': the file by the save-area-first rule, into a new grid of the text's
// shape whose cells hold the fields as strings (cells a short row lacks keep 0). The grid's
// handle, or -1 for a missing, unreadable or empty file, one starting with a zero byte, or a
// grid that can't be made.
int32_t LoadCSVToGrid(const char* name);
