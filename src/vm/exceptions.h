// Script exceptions as the run loops see them: whether any running frame has a try block that
// can take an exception, and the dispatch that unwinds to it.
#pragma once

#include "value/rvalue.h"

// True when some frame of the running chain has a try record with a catch or finally handler.
bool VM_HasActiveTry();
// Dispatches a thrown value to the innermost try; true when an unwind was left pending (the
// loops take it over). False: nothing could take it and the caller throws it on.
bool Exception_ThrowValue(const RValue* value);
