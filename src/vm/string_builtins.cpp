// The string built-ins.
// Not written yet: every handler leaves its result undefined.
#include "vm/language_builtins_internal.h"

void F_String(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringFormat(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Chr(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_AnsiChar(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Ord(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLength(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringPos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringPosExt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLastPos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLastPosExt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringCopy(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringCharAt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringOrdAt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringByteLength(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringByteAt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringSetByteAt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringDelete(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringInsert(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLower(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringUpper(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringRepeat(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLetters(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringDigits(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringLettersdigits(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringReplace(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringReplaceAll(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringCount(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_StringHashToNewline(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
