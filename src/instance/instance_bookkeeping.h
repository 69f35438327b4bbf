// Instance bookkeeping beyond the id map: copying one instance into another, copying variables,
// the clean-up before an instance is freed, and the move to a new object type and depth slot
// after a deferred change. The copy keeps the source's id; callers give the copy its own.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// Makes 'dest' a copy of 'src': fields, box, object (joining its lists when asked), alarms,
// variables, flags, path and timeline, attached object and layer.
void CInstance_Copy(CInstance* dest, CInstance* src, bool addToObjectLists);
// Gives 'dest' a fresh variable map holding copies of src's variables (strings, arrays and
// structs shared by reference); dest's old variables are released.
void CInstance_CopyVariables(CInstance* dest, CInstance* src);
// Before an instance is freed: off the pending lists, out of the collision structures and off
// its object type's lists (its type pointer becomes null).
void CInstance_Cleanup(CInstance* instance);
// The object type at creation (the constructor's hook): object index (a stored -1 becomes 0),
// the type's lists when asked, mask, depth, solid, visible, persistent and managed flags, sprite.
void CInstance_SetObjectIndex(CInstance* instance, int32_t objectIndex, bool addToObjectLists);
// The physics body from the object type's physics properties. No room has a physics world yet,
// so nothing is made.
void CInstance_CreatePhysicsFixture(CInstance* instance, CRoom* room);
// The flush after a deferred object change or a depth change: the instance leaves the previous
// object's lists for the current one's and, unless deactivated, is re-sorted by depth in the
// current room's active list.
void CInstance_ApplyObjectAndDepthChange(CInstance* instance);
