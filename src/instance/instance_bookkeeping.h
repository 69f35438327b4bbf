// Instance bookkeeping beyond the id map: copying one instance into another, copying variables,
// the clean-up before an instance is freed, and the move to a new object type and depth slot
// after a deferred change. The copy keeps the source's id; callers give the copy its own.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CObjectType;
class CRoom;
class IBuffer;
class QBObjectBase;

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
// What an instance takes from its (new) object type's flags: solid (and with it its place in the
// collision tree), visible and persistent; then the type's sprite.
void CInstance_TakeObjectFlags(CInstance* instance, const CObjectType* type);
// The flush after a deferred object change or a depth change: the instance leaves the previous
// object's lists for the current one's and, unless deactivated, is re-sorted by depth in the
// current room's active list.
void CInstance_ApplyObjectAndDepthChange(CInstance* instance);

// ---- The saved instance record ----
// Writes the record: id, flags, object, sprite, image and motion fields, box, persistence,
// alarms, the path and timeline state when the instance has one, layer, and each variable of its
// map (slot number and value) in the map's order. The box is written as stored.
void CInstance_Serialise(CInstance* instance, IBuffer* buffer);
// Reads a record into 'instance'. The object type is set first (joining its lists when asked and
// the record is not deactivated), then the record's fields, flags and variables replace what
// the type gave; the id map is not touched, and the bits saying which live structures hold the
// instance (layer, collision tree, pending changes, deactivated list) keep their values. The
// buffer is untrusted: a record that runs short, has a negative or oversized variable count, a
// negative slot or a value that does not read back gives false and leaves the instance as it was
// (the buffer's position is then somewhere inside the record).
bool CInstance_Deserialise(CInstance* instance, IBuffer* buffer, bool addToObjectLists);

// ---- Struct variables onto a new instance ----
// Sets each variable of 'variables' (in its map's order) on the instance. A method object the
// instance receives whose bound self is 'variables' is replaced in the instance by a copy bound
// to the instance, and the struct's own method object is rebound to the instance as well.
void CInstance_ApplyStructVariables(CInstance* instance, QBObjectBase* variables);
