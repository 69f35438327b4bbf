// Least form of element access as the text form and struct text read values: reading the whole
// value or one element, with property objects read through their getter. The element-access
// module (writes, growth, copy on write, the index-error record) replaces this file.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class QBObjectBase;

// The index value that means the whole value rather than an element.
constexpr int64_t kNoArrayIndex = INT32_MIN;

// Reads 'value' (with kNoArrayIndex) or its element 'index' into 'out' (holding nothing), as a
// counted copy; a property object is read through its getter for 'self'. An index outside the
// array gives the real 0 and false. Least form: 'writeMode' and 'grow' are not provided yet and
// the call reads.
bool ArrayGetElement(RValue* out, const RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow);
