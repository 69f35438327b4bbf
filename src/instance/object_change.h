// The deferred object change behind instance_change: the instance takes the new object's mask,
// depth (older games only), solid, visible and persistent settings and sprite at once, and moves
// between the objects' instance lists at the frame's flush of pending changes. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Changes the instance's object to 'objectIndex'. The instance joins the pending-change list
// (once) with flag 0x40000, and the object it had before the first change is recorded for the
// flush. An index naming no object leaves the object pointer null and the rest unchanged. The
// managed flag is not touched; the box is out of date and the instance marked moved.
void CInstance_ChangeObject(CInstance* instance, int32_t objectIndex);
