// Binding a function to a self: the `method` built-in's operation, which the call instruction,
// CallMethod and construction use to turn a built-in index or script id into a method object;
// the bound self of a method and the function id a method stands for; and the shared statics of
// a script's code entry. Main thread only.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CCode;
class CInstance;
class QBObjectBase;

// `method`(self, function): the result becomes a method object binding argument 1 (a method, a
// built-in index or a script id) to argument 0 (undefined: no bound self; an object; or an
// instance target resolved with the handler's self and other). Anything that cannot be bound
// leaves the result undefined; an instance target that names nothing reports
// "Unable to find instance for id %d".
void F_Method(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// `method_get_self`(m): undefined unless m is callable or when nothing is bound; an instance
// bound as self gives its instance id as a real, any other bound object that object.
void F_MethodGetSelf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// The function id a method value stands for: 100000 + the script's index (scripts searched from
// the last; by script, or by native routine for a script without code), else the last built-in
// whose handler is the method's native routine; -1 for anything else.
int32_t Script_IndexOf(const RValue* method);
// F_Method with an object to bind ('boundSelf', null for none) and a function id; 'out' holds
// nothing on entry.
void Method_Bind(RValue* out, const RValue* boundSelf, int32_t functionId, CInstance* self,
                 CInstance* other);
// The code entry's "[[Method]]" object, made on first use: it holds the code's static variables
// and is the prototype a constructor gives its new self.
QBObjectBase* CodeGetMethodObject(CCode* code);
