// Frame locals objects: the "Locals" object a run of code keeps its local variables in. The rest
// of the method-call machinery (function objects called from native code, value setters) builds
// on these two.
#pragma once

#include <cstdint>

class QBObjectBase;

// A new locals object: 'slotCount' dense slots, every slot unset, no scope parent, class name
// "Locals". Null when memory runs out.
QBObjectBase* LocalsObjectCreate(int32_t slotCount);
// Frees a locals object the interpreter made: it leaves the collector's remembered sets first.
void LocalsObjectFree(QBObjectBase* locals);
