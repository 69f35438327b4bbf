// The string built-ins. Positions, lengths and counts are code points counted from 1, except in
// the three byte built-ins. Every result is a new string built in one memory-manager block that
// becomes its string record; a result is cut at its first zero byte. Positions in a long text
// are found by walking on from the place its record remembers (ref_string.h).
// Text that is well formed (Utf8_WellFormedLength covers all of it) compares equal exactly where
// its bytes do, so searches in it run on bytes (FindBytes, memrchr); other text takes the
// code-point walk, which gives the same answers on well-formed text.
#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory_manager.h"
#include "platform/unicode_properties.h"
#include "platform/utf8.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtin_in_place.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"
#include "vm/value_text.h"

namespace {

// Longest text a string record holds: its size is an int32 and the block has a terminator.
constexpr int64_t kMaxStringBytes = std::numeric_limits<int32_t>::max() - 1;
// string_format: the field width and the decimals are each limited to this many characters, so
// a script cannot ask for a text of gigabytes; within it the text is never truncated.
constexpr int32_t kMaxFormatDigits = 1 << 20;
constexpr size_t kNotFound = static_cast<size_t>(-1);

// ---- Results ----

// A result text under construction in one memory-manager block laid out as a string record
// (record and hidden header first, then the text), so that Finish turns the block itself into
// the result's record: a result whose size is known up front costs one allocation in all.
// When memory runs out (or a size is beyond a string's limit) the result is the empty string.
class ResultText {
 public:
  ResultText() = default;
  ResultText(const ResultText&) = delete;
  ResultText& operator=(const ResultText&) = delete;
  ~ResultText() { MemoryManager::Free(block_); }

  // Makes room for 'bytes' more bytes and the terminator; false once the result has failed.
  bool Reserve(int64_t bytes) {
    if (failed_) return false;
    const int64_t need = used_ + bytes;
    if (bytes < 0 || need > kMaxStringBytes) return Fail();
    if (block_ != nullptr && need <= capacity_) return true;
    int64_t grown = capacity_ + capacity_ / 2;
    if (grown < need) grown = need;
    if (grown > kMaxStringBytes) grown = kMaxStringBytes;
    const auto blockBytes = static_cast<uint64_t>(kRefStringHeaderBytes + grown + 1);
    void* block = block_;
    if (block == nullptr) {
      // The first block is written before it is read: no need to clear it.
      block = MemoryManager::Alloc(blockBytes, __FILE__, __LINE__, false);
      if (block == nullptr) return Fail();
    } else if (MemoryManager::ReAllocInPlace(&block, blockBytes, __FILE__, __LINE__) == nullptr) {
      return Fail();
    }
    block_ = block;
    data_ = static_cast<char*>(block) + kRefStringHeaderBytes;
    capacity_ = grown;
    return true;
  }
  void Append(const char* text, size_t bytes) {
    if (bytes == 0 || !Reserve(static_cast<int64_t>(bytes))) return;
    std::memcpy(data_ + used_, text, bytes);
    used_ += static_cast<int64_t>(bytes);
  }
  void Put(uint32_t codePoint) {
    if (!Reserve(4)) return;
    char* cursor = data_ + used_;
    Utf8_PutChar(&cursor, codePoint);
    used_ = cursor - data_;
  }
  // Appends the code points of [from, to) decoded and encoded again; well-formed text is copied
  // as it is, which gives the same bytes.
  void AppendChars(const char* from, const char* to, bool wellFormed) {
    if (wellFormed) {
      Append(from, static_cast<size_t>(to - from));
      return;
    }
    while (from < to) {
      const unsigned char b = static_cast<unsigned char>(*from);
      if (b < 0x80) {
        if (!Reserve(1)) return;
        data_[used_++] = static_cast<char>(b);
        ++from;
      } else {
        Put(static_cast<uint32_t>(Utf8_DecodeNext(&from)));
      }
    }
  }
  bool ok() const { return !failed_ && data_ != nullptr; }
  // Raw access for writers that reserved their exact size first.
  char* End() { return data_ + used_; }
  void SetEnd(char* end) { used_ = end - data_; }

  // 'result' becomes a new string holding the text up to its first zero byte.
  void Finish(RValue& result) {
    RValue_Release(&result);
    result.kind = kKindString;
    result.pRefString = failed_ || block_ == nullptr ? RefString_Create(nullptr, 0) : Record();
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  RefString* Record() {
    data_[used_] = '\0';
    const auto length = static_cast<int32_t>(std::strlen(data_));
    RefString* record = RefString_FromBlock(block_, length, static_cast<int32_t>(capacity_));
    block_ = nullptr;
    data_ = nullptr;
    return record != nullptr ? record : RefString_Create(nullptr, 0);
  }

  void* block_ = nullptr;
  char* data_ = nullptr;
  int64_t used_ = 0;
  int64_t capacity_ = 0;  // text bytes the block holds, the terminator not counted
  bool failed_ = false;
};

// 'result' becomes the string of 'record' (taking over its reference), or "" when there is no
// record (the text was too long, or memory ran out).
void SetRecord(RValue& result, RefString* record) {
  if (!VM_IsPlainKind(result.kind)) RValue_Release(&result);  // a plain value holds nothing
  result.kind = kKindString;
  result.pRefString = record != nullptr ? record : RefString_Create(nullptr, 0);
}

// A copy of 'bytes' bytes of text that hold no zero byte (a piece of an argument's text), all
// ASCII when 'ascii' says so: a record from the thread's record cache, with no trip through the
// memory manager's lock for a short one.
void SetSlice(RValue& result, const char* text, size_t bytes, bool ascii) {
  RefString* record = nullptr;
  if (bytes <= static_cast<size_t>(kMaxStringBytes)) {
    const auto length = static_cast<int32_t>(bytes);
    record = ascii ? RefString_CreateAsciiText(text, length) : RefString_CreateText(text, length);
  }
  SetRecord(result, record);
}

// A copy of a text known up front, cut at its first zero byte.
void SetText(RValue& result, const char* text, size_t bytes) {
  const void* nul = std::memchr(text, '\0', bytes);
  if (nul != nullptr) bytes = static_cast<size_t>(static_cast<const char*>(nul) - text);
  SetSlice(result, text, bytes, false);
}

void SetNumber(RValue& result, double value) {
  if (!VM_IsPlainKind(result.kind)) RValue_Release(&result);  // a plain value holds nothing
  RValue_SetReal(&result, value);
}

// ---- Arguments ----

// A text argument with its byte length (no zero byte lies within it), and the string record
// that holds it (null for other arguments).
struct Text {
  const char* p;
  size_t n;
  const RefString* record = nullptr;
  const char* end() const { return p + n; }
};

// A string argument's record, which remembers the text's lengths and a place in it; null for
// other arguments and strings without one.
[[gnu::always_inline]] inline const RefString* RecordArg(int32_t argc, const RValue* args,
                                                        int32_t index) {
  const RValue* v = ArgInRange(argc, args, index);
  return v != nullptr && v->Kind() == kKindString ? v->pRefString : nullptr;
}

[[gnu::always_inline]] inline Text TextArg(int32_t argc, const RValue* args, int32_t index) {
  // A string's own text, its length remembered on its record.
  const RefString* record = RecordArg(argc, args, index);
  if (record != nullptr && record->text != nullptr) [[likely]] {
    return {record->text, static_cast<size_t>(RefString_Bytes(record)), record};
  }
  const char* p = ArgGetString(argc, args, index);
  return {p, std::strlen(p)};
}

// Texts up to this many bytes have their code points counted when first read as ASCII or not:
// a longer one is walked as it is, so a search near its start costs no pass over the rest.
constexpr size_t kCountOnReadBytes = 4096;

// Whether 't' is known all ASCII, so that its code points are its bytes.
bool IsAsciiText(const Text& t) {
  const RefString* record = t.record;
  if (record == nullptr) return false;
  if (RefString_KnownAscii(record)) [[likely]] return true;
  const RefStringInfo* info = RefString_Info(record);
  if (info == nullptr || info->chars >= 0 || t.n > kCountOnReadBytes) return false;
  RefString_CountChars(record);
  return RefString_KnownAscii(record);
}

// Whether every byte of 't' is ASCII: known from its record, or else looked at (a text of any
// length, as a case mapping reads every byte anyway).
bool IsAsciiBytes(const Text& t) {
  return IsAsciiText(t) || Utf8_IsAscii(t.p, t.n);
}

// The place 'count' code points into 't' (Utf8_Skip), walking on from the place remembered on
// its record when 't' is the text of 'record'.
const char* SkipChars(const RefString* record, const Text& t, int64_t count) {
  if (record != nullptr && record->text == t.p) {
    if (IsAsciiText(t)) {
      return t.p + std::clamp<int64_t>(count, 0, static_cast<int64_t>(t.n));
    }
    return t.p + RefString_SkipChars(record, count);
  }
  return Utf8_Skip(t.p, t.n, count);
}

// Code points of 't' (Utf8_Length), remembered on 'record' when 't' is its text.
int32_t CharsOf(const RefString* record, const Text& t) {
  if (record != nullptr && record->text == t.p) return RefString_Chars(record);
  return Utf8_LengthBytes(t.p, t.n);
}

// An index or count argument: truncated toward zero, NaN as 0, saturated to the int32 range so
// that no huge or infinite number wraps around.
int64_t CountArg(int32_t argc, const RValue* args, int32_t index) {
  const double d = ArgGetReal(argc, args, index);
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(d);
}

bool IsContinuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

bool IsWellFormed(const Text& t) { return Utf8_WellFormedLength(t.p, t.n) == t.n; }

// Code points in the first 'bytes' bytes of 'text': lead bytes when the text is well formed,
// decoder steps otherwise.
int64_t CharsBefore(const char* text, size_t bytes, bool wellFormed) {
  if (wellFormed) return Utf8_LengthBytes(text, bytes);
  int64_t count = 0;
  for (const char* p = text; p < text + bytes; Utf8_DecodeNext(&p)) ++count;
  return count;
}

// ---- Searching ----

// The first place of byte 'b' in the 'n' bytes of 'hay', or null: a short text by a plain loop
// (no call, as a one-character search of a word mostly is), a longer one by memchr.
inline const char* FindByte(const char* hay, size_t n, char b) {
  if (n > 16) return static_cast<const char*>(std::memchr(hay, static_cast<unsigned char>(b), n));
  for (size_t i = 0; i < n; ++i) {
    if (hay[i] == b) return hay + i;
  }
  return nullptr;
}

// The first place of the 'm' bytes of 'needle' in the 'n' bytes of 'hay', or null. Sixteen
// candidate places are tested at once on their first and last bytes, and only places where both
// agree are compared whole; this runs several times faster than the C library's memmem on the
// short patterns scripts search for. The tail, and builds without SSE2, use memmem.
const char* FindBytes(const char* hay, size_t n, const char* needle, size_t m) {
  if (m == 0) return hay;
  if (m > n) return nullptr;
  if (m == 1) return FindByte(hay, n, *needle);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (std::memcmp(hay + at + 1, needle + 1, m - 2) == 0) return hay + at;
      mask &= mask - 1;
    }
  }
#endif
  return static_cast<const char*>(memmem(hay + i, n - i, needle, m));
}


// Finds 'sub' (not empty) in 'str' at character places: byte search while both are well formed,
// otherwise a code-point comparison (Utf8_CompareN over sub's length) at every character. The
// text is checked only as far as a search reaches, so a match near the start of a long text
// costs no pass over the rest. A byte match at 'at' is the first character match at or after
// 'from' when [from, at + sub's bytes) is well formed: an earlier character match would either
// lie inside that span with equal bytes or reach past its end with fewer bytes than 'sub'.
class Finder {
 public:
  Finder(const Text& str, const Text& sub)
      : str_(str), sub_(sub), subChars_(Utf8_Length(sub.p)), bytewise_(IsWellFormed(sub)) {}

  bool bytewise() const { return bytewise_; }

  // Byte offset of the first match at or after 'from' (a character boundary), or kNotFound.
  size_t Next(size_t from) {
    if (bytewise_) {
      const char* hit = FindBytes(str_.p + from, str_.n - from, sub_.p, sub_.n);
      const size_t at =
          hit == nullptr ? kNotFound : static_cast<size_t>(hit - str_.p);
      if (WellFormedTo(hit == nullptr ? str_.n : at + sub_.n)) return at;
      bytewise_ = false;  // malformed text: walk from 'from' instead
    }
    for (const char* p = str_.p + from; p < str_.end(); Utf8_DecodeNext(&p)) {
      if (Matches(p)) return static_cast<size_t>(p - str_.p);
    }
    return kNotFound;
  }

  // Byte offset of the last match starting at or before 'limit', searching back one character
  // at a time, or kNotFound.
  size_t Last(size_t limit) {
    if (bytewise_ && WellFormedTo(std::min(str_.n, limit + sub_.n))) {
      if (sub_.n > str_.n) return kNotFound;
      size_t span = std::min(limit, str_.n - sub_.n) + 1;  // candidate starts: [0, span)
      while (span > 0) {
        const void* hit = memrchr(str_.p, static_cast<unsigned char>(sub_.p[0]), span);
        if (hit == nullptr) return kNotFound;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - str_.p);
        if (std::memcmp(str_.p + at, sub_.p, sub_.n) == 0) return at;
        span = at;
      }
      return kNotFound;
    }
    bytewise_ = false;
    const char* p = str_.p + std::min(limit, str_.n);
    while (p > str_.p && IsContinuation(*p)) --p;
    for (;;) {
      if (p < str_.end() && Matches(p)) return static_cast<size_t>(p - str_.p);
      if (p == str_.p) return kNotFound;
      --p;
      while (p > str_.p && IsContinuation(*p)) --p;
    }
  }

  // Byte offset one character after 'at'.
  size_t After(size_t at) const {
    const char* p = str_.p + at;
    Utf8_DecodeNext(&p);
    return static_cast<size_t>(p - str_.p);
  }

  // 1-based character position of byte offset 'at'.
  double Position(size_t at) const {
    return static_cast<double>(CharsBefore(str_.p, at, bytewise_) + 1);
  }

 private:
  bool Matches(const char* p) const { return Utf8_CompareN(p, sub_.p, subChars_) == 0; }

  // Extends the checked prefix of the text to at least 'end' bytes; false when malformed text
  // comes first. The window reaches at least three bytes past 'end', so a sequence that starts
  // before 'end' is checked whole, and 4 KB ahead, so that counting many close matches does not
  // pay a call per match.
  bool WellFormedTo(size_t end) {
    if (checked_ >= end) return true;
    const size_t window = std::min(str_.n, std::max(end + 3, checked_ + 4096)) - checked_;
    checked_ += Utf8_WellFormedLength(str_.p + checked_, window);
    return checked_ >= end;
  }

  Text str_;
  Text sub_;
  int32_t subChars_;
  bool bytewise_;       // sub and the checked prefix of str are well formed
  size_t checked_ = 0;  // [0, checked_) of str is well formed
};

// string_replace and string_replace_all: at each character of 'str', bytes equal to 'sub' are
// replaced by 'with' and skipped; other characters are copied (decoded and encoded again).
void Replace(RValue& result, const Text& str, const Text& sub, const Text& with, bool all) {
  ResultText out;
  if (sub.n == 0) {
    out.Reserve(static_cast<int64_t>(str.n));
    out.AppendChars(str.p, str.end(), IsWellFormed(str));
    out.Finish(result);
    return;
  }
  if (IsWellFormed(str) && IsWellFormed(sub)) {
    // Matches in well-formed text start at character boundaries. The matches are counted
    // first, so the result is made in one block of its exact size.
    int64_t matches = 0;
    for (const char* hit = str.p;
         (hit = FindBytes(hit, static_cast<size_t>(str.end() - hit), sub.p, sub.n)) != nullptr;
         hit += sub.n) {
      ++matches;
      if (!all) break;
    }
    const int64_t total = static_cast<int64_t>(str.n) +
                          matches * (static_cast<int64_t>(with.n) - static_cast<int64_t>(sub.n));
    if (total > kMaxStringBytes) {
      ReportError("%s : the result would be longer than a string can be",
                  all ? "string_replace_all" : "string_replace");
      out.Finish(result);
      return;
    }
    out.Reserve(total);
    size_t from = 0;
    for (;;) {
      const char* hit = FindBytes(str.p + from, str.n - from, sub.p, sub.n);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(hit - str.p);
      out.Append(str.p + from, at - from);
      out.Append(with.p, with.n);
      from = at + sub.n;
      if (!all) break;
    }
    out.Append(str.p + from, str.n - from);
    out.Finish(result);
    return;
  }
  out.Reserve(static_cast<int64_t>(str.n));
  const char* p = str.p;
  while (p < str.end()) {
    if (static_cast<size_t>(str.end() - p) >= sub.n && std::memcmp(p, sub.p, sub.n) == 0) {
      out.Append(with.p, with.n);
      p += sub.n;
      if (!all) {
        out.Append(p, static_cast<size_t>(str.end() - p));
        break;
      }
    } else {
      const char* next = p;
      Utf8_DecodeNext(&next);
      out.AppendChars(p, next, false);
      p = next;
    }
  }
  out.Finish(result);
}

// ---- Case and character classes ----

// An ASCII text with every byte from 'from' to 'from' + 25 (a letter range) moved by 'shift':
// one record of the text's size, written in place and known ASCII, with no mapping call.
void MapAsciiCase(RValue& result, const Text& t, char from, char shift) {
  RefString* record = t.n <= static_cast<size_t>(kMaxStringBytes)
                          ? RefString_MakeText(static_cast<int32_t>(t.n), true)
                          : nullptr;
  if (record != nullptr) {
    char* out = record->text;
    for (size_t i = 0; i < t.n; ++i) {
      const char c = t.p[i];
      out[i] = static_cast<unsigned char>(c - from) < 26 ? static_cast<char>(c + shift) : c;
    }
  }
  SetRecord(result, record);
}

// Maps every code point up to 0xFFFF through 'map' (code points above stay as they are): a
// first pass measures, a second writes into the exactly sized result. The mapping comes from
// the Unicode tables, so it is the same whatever the process locale or environment.
template <typename Map>
void MapCase(RValue& result, const Text& t, Map map) {
  auto mapped = [&](uint32_t c) { return c <= 0xFFFF ? map(c) : c; };
  // ASCII maps to ASCII, so only the other characters can change the size.
  int64_t total = 0;
  for (const char* p = t.p; p < t.end();) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++total;
      ++p;
    } else {
      total += Utf8_CodePointSize(mapped(static_cast<uint32_t>(Utf8_DecodeNext(&p))));
    }
  }
  ResultText out;
  if (out.Reserve(total)) {
    char* cursor = out.End();
    for (const char* p = t.p; p < t.end();) {
      const unsigned char b = static_cast<unsigned char>(*p);
      if (b < 0x80) {
        *cursor++ = static_cast<char>(map(b));
        ++p;
      } else {
        Utf8_PutChar(&cursor, mapped(static_cast<uint32_t>(Utf8_DecodeNext(&p))));
      }
    }
    out.SetEnd(cursor);
  }
  out.Finish(result);
}

uint32_t LowerCase(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return Unicode_ToLower(c);
}
uint32_t UpperCase(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return Unicode_ToUpper(c);
}

bool IsAsciiLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Keeps the code points of the text that 'keep' accepts (all of them ASCII), in order; the
// result never needs more than the input's bytes.
template <typename Keep>
void Filter(RValue& result, const Text& t, Keep keep) {
  ResultText out;
  if (out.Reserve(static_cast<int64_t>(t.n))) {
    char* cursor = out.End();
    for (const char* p = t.p; p < t.end();) {
      const int32_t c = Utf8_DecodeNext(&p);
      if (keep(c)) *cursor++ = static_cast<char>(c);
    }
    out.SetEnd(cursor);
  }
  out.Finish(result);
}

// ---- Value text ----

// The text form of a value in a memory-manager block, freed with the object.
class ValueText {
 public:
  // A null value gives the empty text.
  explicit ValueText(const RValue* value) {
    if (value == nullptr) return;
    capacity_ = 64;
    text_ = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity_), __FILE__,
                                                    __LINE__, true));
    char* cursor = text_;
    if (text_ != nullptr) RValueToString(&cursor, &text_, &capacity_, value);
    length_ = text_ != nullptr ? static_cast<size_t>(cursor - text_) : 0;
  }
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;
  ~ValueText() { MemoryManager::Free(text_); }
  Text text() const { return {text_ != nullptr ? text_ : "", length_}; }

 private:
  char* text_ = nullptr;
  int32_t capacity_ = 0;
  size_t length_ = 0;
};

}  // namespace

// ---- Conversion and formatting ----

void F_String(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* value = ArgGet(argc, args, 0);
  if (value->Kind() == kKindString) {
    const Text t = TextArg(argc, args, 0);
    SetText(result, t.p, t.n);
    return;
  }
  if (value->Kind() == kKindReal) {
    // A number's text straight into the result: no growable block in between.
    char buffer[kRealTextBytes];
    const int32_t length = RealToText(value->val, buffer);
    RValue_Release(&result);
    result.kind = kKindString;
    result.pRefString = RefString_CreateText(buffer, length);
    return;
  }
  if (value->Kind() == kKindInt32 || value->Kind() == kKindInt64) {
    // The decimal digits, as the text form writes them ("%lld").
    char buffer[24];
    const long long n = value->Kind() == kKindInt32 ? value->v32 : value->v64;
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, n);
    RValue_Release(&result);
    result.kind = kKindString;
    result.pRefString = RefString_CreateText(buffer, static_cast<int32_t>(r.ptr - buffer));
    return;
  }
  const ValueText text(value);
  SetText(result, text.text().p, text.text().n);
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (ArgGet(argc, args, 0)->Kind() == kKindString) {
    const Text t = TextArg(argc, args, 0);
    SetText(result, t.p, t.n);
    return;
  }
  const double x = ArgGetReal(argc, args, 0);
  const int32_t tot = ArgGetInt32(argc, args, 1);
  const int32_t dec = ArgGetInt32(argc, args, 2);
  const int32_t places = std::min(std::max(dec, 0), kMaxFormatDigits);
  const int32_t width = std::min(std::max(tot, 0), kMaxFormatDigits) + places + (dec > 0 ? 1 : 0);
  // Measured first, then written into an exactly sized result: never truncated, never overrun.
  const int length = std::snprintf(nullptr, 0, "%*.*f", width, places, x);
  ResultText out;
  if (length > 0 && out.Reserve(length)) {
    std::snprintf(out.End(), static_cast<size_t>(length) + 1, "%*.*f", width, places, x);
    out.SetEnd(out.End() + length);
  }
  out.Finish(result);
}

void F_Chr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t c = ArgGetInt32(argc, args, 0);
  char bytes[4];
  char* cursor = bytes;
  if (c < 0) {
    *cursor++ = static_cast<char>(c & 0x7F);
  } else {
    Utf8_PutChar(&cursor, static_cast<uint32_t>(c));
  }
  SetText(result, bytes, static_cast<size_t>(cursor - bytes));
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char byte = static_cast<char>(ArgGetInt32(argc, args, 0) & 0xFF);
  SetText(result, &byte, 1);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetNumber(result, Utf8_DecodeAt(ArgGetString(argc, args, 0)));
}

// ---- Lengths and searching ----

void F_StringLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RefString* record = RecordArg(argc, args, 0);
  SetNumber(result, record != nullptr && record->text != nullptr
                        ? RefString_Chars(record)
                        : CharsOf(nullptr, TextArg(argc, args, 0)));
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetNumber(result, static_cast<double>(TextArg(argc, args, 0).n));
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  double position = 0;
  if (sub.n != 0 && str.n != 0 && IsAsciiText(sub) && IsAsciiText(str)) {
    const char* hit = sub.n == 1 ? FindByte(str.p, str.n, sub.p[0])
                                 : FindBytes(str.p, str.n, sub.p, sub.n);
    if (hit != nullptr) position = static_cast<double>(hit - str.p + 1);
  } else if (sub.n != 0 && str.n != 0) {
    Finder finder(str, sub);
    const size_t at = finder.Next(0);
    if (at != kNotFound) position = finder.Position(at);
  }
  SetNumber(result, position);
}

void F_StringPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  const int64_t start = CountArg(argc, args, 2);
  double position = 0;
  if (str.n != 0 && start >= 0) {
    const char* from = Utf8_Skip(str.p, str.n, start);
    if (from < str.end() && sub.n == 0) {
      position = static_cast<double>(start + 1);
    } else if (from < str.end()) {
      Finder finder(str, sub);
      const size_t at = finder.Next(static_cast<size_t>(from - str.p));
      if (at != kNotFound) {
        const size_t skipped = static_cast<size_t>(from - str.p);
        position = static_cast<double>(
            start + CharsBefore(from, at - skipped, finder.bytewise()) + 1);
      }
    }
  }
  SetNumber(result, position);
}

void F_StringLastPos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  double position = 0;
  if (str.n != 0 && sub.n == 0) {
    position = CharsOf(RecordArg(argc, args, 1), str);
  } else if (str.n != 0) {
    Finder finder(str, sub);
    const size_t at = finder.Last(str.n - 1);
    if (at != kNotFound) position = finder.Position(at);
  }
  SetNumber(result, position);
}

void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  const int64_t start = CountArg(argc, args, 2);
  const int64_t strChars = CharsOf(RecordArg(argc, args, 1), str);
  const int64_t subChars = Utf8_Length(sub.p);
  double position = 0;
  if (start >= 1 && subChars <= strChars) {
    const int64_t candidate = std::min(start, strChars - subChars + 1);
    if (sub.n == 0) {
      position = static_cast<double>(candidate);  // an empty text matches at once
    } else {
      const char* limit = Utf8_Skip(str.p, str.n, candidate - 1);
      Finder finder(str, sub);
      const size_t at = finder.Last(static_cast<size_t>(limit - str.p));
      if (at != kNotFound) position = finder.Position(at);
    }
  }
  SetNumber(result, position);
}

namespace {

// string_count for any texts.
[[gnu::noinline]] void CountMatches(RValue& result, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  double count = 0;
  if (sub.n == 0) {
    count = CharsOf(RecordArg(argc, args, 1), str);  // an empty text matches at every character
  } else if (str.n != 0 && IsAsciiText(sub) && IsAsciiText(str)) {
    // A character is a byte: matches may overlap, so the search resumes one byte on.
    if (sub.n == 1) {
      count = static_cast<double>(std::count(str.p, str.end(), sub.p[0]));
    } else {
      for (const char* at = str.p; (at = FindBytes(at, str.end() - at, sub.p, sub.n)) != nullptr;
           ++at) {
        ++count;
      }
    }
  } else if (str.n != 0) {
    Finder finder(str, sub);
    // Matches may overlap: the search resumes one character after the start of each.
    for (size_t at = finder.Next(0); at != kNotFound; at = finder.Next(finder.After(at))) ++count;
  }
  SetNumber(result, count);
}

}  // namespace

void F_StringCount(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // One character in a text, both known ASCII: the matches are the bytes equal to it.
  if (argc == 2 && args[0].kind == kKindString && args[1].kind == kKindString) {
    const RefString* sub = args[0].pRefString;
    const RefString* str = args[1].pRefString;
    if (RefString_KnownAscii(sub) && RefString_KnownAscii(str) && RefString_Bytes(sub) == 1)
        [[likely]] {
      SetNumber(result, static_cast<double>(
                            std::count(str->text, str->text + RefString_Bytes(str), sub->text[0])));
      return;
    }
  }
  CountMatches(result, argc, args);
}

// ---- Characters and bytes by position ----

void F_StringCopy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  const int64_t count = CountArg(argc, args, 2);
  const RefString* record = RecordArg(argc, args, 0);
  // Both ends counted from the start: a walk goes on from where the last one stopped.
  const int64_t skip = std::max<int64_t>(index - 1, 0);
  const char* from = SkipChars(record, str, skip);
  const char* to = SkipChars(record, str, skip + std::max<int64_t>(count, 0));
  SetSlice(result, from, static_cast<size_t>(to - from), IsAsciiText(str));
}

namespace {

// string_char_at by code points, for any text and index.
[[gnu::noinline]] void CharAtWalking(RValue& result, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  const char* at = SkipChars(RecordArg(argc, args, 0), str, std::max<int64_t>(index - 1, 0));
  const char* next = at;
  const bool ascii = IsAsciiText(str);  // known by now where the skip needed it
  if (ascii) {
    next += at < str.end() ? 1 : 0;
  } else {
    Utf8_DecodeNext(&next);  // stays at the end of the text
  }
  SetSlice(result, at, static_cast<size_t>(next - at), ascii);
}

}  // namespace

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A text known ASCII at a real index: the character is the byte there, none past the end.
  if (argc == 2 && args[0].kind == kKindString && args[1].kind == kKindReal &&
      RefString_KnownAscii(args[0].pRefString)) [[likely]] {
    const RefString* record = args[0].pRefString;
    const int64_t bytes = RefString_Bytes(record);
    // The index truncated and clamped to the text, as CountArg reads it: below 1 (NaN too) the
    // first byte, past the end none.
    const double index = args[1].val;
    const int64_t at = index >= 1 ? (index < static_cast<double>(bytes) + 1
                                         ? static_cast<int64_t>(index) - 1
                                         : bytes)
                                  : 0;
    SetSlice(result, record->text + at, at < bytes ? 1 : 0, true);
    return;
  }
  CharAtWalking(result, argc, args);
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  const char* at = SkipChars(RecordArg(argc, args, 0), str, std::max<int64_t>(index - 1, 0));
  SetNumber(result, at < str.end() ? Utf8_DecodeAt(at) : -1);
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  double byte = 0;  // an empty text has no last byte to fall back on
  if (str.n != 0) {
    const int64_t i = std::min(std::max<int64_t>(index - 1, 0), static_cast<int64_t>(str.n) - 1);
    byte = static_cast<unsigned char>(str.p[i]);
  }
  SetNumber(result, byte);
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  const int32_t byte = ArgGetInt32(argc, args, 2) & 0xFF;
  ResultText out;
  out.Reserve(static_cast<int64_t>(str.n));
  out.Append(str.p, str.n);
  const bool inside = index >= 1 && index <= static_cast<int64_t>(str.n);
  if (inside && out.ok()) out.End()[index - 1 - static_cast<int64_t>(str.n)] = static_cast<char>(byte);
  // Reported before the result is set: a raised report leaves the result untouched, a
  // suppressed one returns here and gives the unchanged copy.
  if (!inside) ReportErrorText("string_set_byte_at : index beyond end of string");
  out.Finish(result);  // a zero byte ends the result there
}

// ---- Building new texts ----

void F_StringDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t index = CountArg(argc, args, 1);
  const int64_t count = CountArg(argc, args, 2);
  const bool wellFormed = IsWellFormed(str);
  const char* from = str.end();
  const char* to = str.end();
  if (count > 0 && index >= 1) {
    const RefString* record = RecordArg(argc, args, 0);
    from = SkipChars(record, str, index - 1);
    to = SkipChars(record, str, index - 1 + count);
  }
  ResultText out;
  out.Reserve(static_cast<int64_t>(str.n));
  out.AppendChars(str.p, from, wellFormed);
  out.AppendChars(to, str.end(), wellFormed);
  out.Finish(result);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text sub = TextArg(argc, args, 0);
  const Text str = TextArg(argc, args, 1);
  const int64_t index = CountArg(argc, args, 2);
  const char* at = SkipChars(RecordArg(argc, args, 1), str, std::max<int64_t>(index - 1, 0));
  const size_t head = static_cast<size_t>(at - str.p);
  ResultText out;
  out.Reserve(static_cast<int64_t>(str.n) + static_cast<int64_t>(sub.n));
  out.Append(str.p, head);
  out.Append(sub.p, sub.n);
  out.Append(at, str.n - head);
  out.Finish(result);
}

// ASCII maps to ASCII by a letter range alone, so an ASCII text takes MapAsciiCase.
void F_StringLower(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text t = TextArg(argc, args, 0);
  if (IsAsciiBytes(t)) [[likely]] {
    MapAsciiCase(result, t, 'A', 'a' - 'A');
    return;
  }
  MapCase(result, t, [](uint32_t c) { return LowerCase(c); });
}

void F_StringUpper(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text t = TextArg(argc, args, 0);
  if (IsAsciiBytes(t)) [[likely]] {
    MapAsciiCase(result, t, 'a', 'A' - 'a');
    return;
  }
  MapCase(result, t, [](uint32_t c) { return UpperCase(c); });
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Text str = TextArg(argc, args, 0);
  const int64_t count = CountArg(argc, args, 1);
  ResultText out;
  if (count <= 0 || str.n == 0) {
    out.Finish(result);
    return;
  }
  if (count > kMaxStringBytes / static_cast<int64_t>(str.n)) {
    ReportErrorText("string_repeat : the result would be longer than a string can be");
    out.Finish(result);
    return;
  }
  const int64_t total = count * static_cast<int64_t>(str.n);
  if (out.Reserve(total)) {
    // The first copy, then the filled part doubled until the total is reached.
    char* begin = out.End();
    std::memcpy(begin, str.p, str.n);
    int64_t filled = static_cast<int64_t>(str.n);
    while (filled < total) {
      const int64_t chunk = std::min(filled, total - filled);
      std::memcpy(begin + filled, begin, static_cast<size_t>(chunk));
      filled += chunk;
    }
    out.SetEnd(begin + total);
  }
  out.Finish(result);
}

void F_StringLetters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Filter(result, TextArg(argc, args, 0), IsAsciiLetter);
}

void F_StringDigits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Filter(result, TextArg(argc, args, 0), IsAsciiDigit);
}

void F_StringLettersdigits(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Filter(result, TextArg(argc, args, 0),
         [](int32_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Replace(result, TextArg(argc, args, 0), TextArg(argc, args, 1), TextArg(argc, args, 2), false);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Replace(result, TextArg(argc, args, 0), TextArg(argc, args, 1), TextArg(argc, args, 2), true);
}

void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* value = ArgGet(argc, args, 0);
  const bool isString = value->Kind() == kKindString;
  const ValueText converted(isString ? nullptr : value);
  const Text t = isString ? TextArg(argc, args, 0) : converted.text();
  // Each "#" may become two bytes; encoding a decoded character never makes it longer.
  int64_t hashes = 0;
  for (const char* p = t.p; p < t.end(); ++p) {
    p = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(t.end() - p)));
    if (p == nullptr) break;
    ++hashes;
  }
  ResultText out;
  if (out.Reserve(static_cast<int64_t>(t.n) + hashes)) {
    char* cursor = out.End();
    [[maybe_unused]] const char* const limit = cursor + t.n + hashes;  // see the count above
    bool afterBackslash = false;
    for (const char* p = t.p; p < t.end();) {
      const int32_t c = Utf8_DecodeNext(&p);
      if (c == '#') {
        if (afterBackslash) {
          *cursor++ = '#';
        } else {
          *cursor++ = '\r';
          *cursor++ = '\n';
        }
        afterBackslash = false;
      } else {
        Utf8_PutChar(&cursor, static_cast<uint32_t>(c));
        afterBackslash = c == '\\';
      }
      assert(cursor <= limit);
    }
    out.SetEnd(cursor);
  }
  out.Finish(result);
}

// ---- Direct runs ----

namespace {

// Every handler of the group reads its arguments as text or numbers and makes a new number or
// string: on plain arguments and lent strings none runs code, stores into an object or uses the
// call's registers beyond the current built-in and the scratch text, so all of them run direct.
const BuiltinHandler kDirectHandlers[] = {
    F_String, F_StringFormat, F_Chr, F_AnsiChar, F_Ord, F_StringLength, F_StringByteLength,
    F_StringPos, F_StringPosExt, F_StringLastPos, F_StringLastPosExt, F_StringCount,
    F_StringCopy, F_StringCharAt, F_StringOrdAt, F_StringByteAt, F_StringSetByteAt,
    F_StringDelete, F_StringInsert, F_StringLower, F_StringUpper, F_StringRepeat,
    F_StringLetters, F_StringDigits, F_StringLettersdigits, F_StringReplace, F_StringReplaceAll,
    F_StringHashToNewline,
};

}  // namespace

std::span<const BuiltinHandler> StringBuiltins_DirectHandlers() { return kDirectHandlers; }
