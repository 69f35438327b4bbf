// The room table: one template CRoom per room index (an index may have none) with its name, the
// live rooms of indices already entered, the room order from the game header that fixes the
// first, next and previous rooms, and the instance- and tile-id counters new records draw from.
// Invariant: the room table and the name table always have the same number of entries.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;

// ---- Table lifecycle ----
void Room_Init();     // frees every room, forgets names and order (chunk pass start)
bool Room_Prepare();  // start-up step; nothing to do
void Room_FreeAll();  // shut-down: live rooms, templates, order and names
// Puts 'room' (owned from now on) at 'index' with 'name', growing both tables as needed.
void Room_SetEntry(int32_t index, CRoom* room, const char* name);

// ---- Look-ups ----
CRoom* Room_Get(int32_t index);  // null when out of range or empty
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index);  // "<undefined>" when the room does not exist
int32_t Room_FindByName(const char* name);  // lowest existing index, case-sensitive; -1
int32_t Room_Count();
int32_t Room_CountExisting();

// ---- Room order ----
// Reads the order from a GEN8 payload of 'size' bytes; false (order left empty) when the count
// or its indices run past the payload.
bool RoomOrder_Load(const uint8_t* gen8, uint64_t size);
void RoomOrder_Set(const std::vector<int32_t>& order);
int32_t Room_First();  // -1 for an empty order
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);

// ---- Id counters ----
void Instance_SetLastId(int32_t id);
int32_t Instance_GetLastId();
int32_t Instance_TakeNextId();  // last + 1, stored back
void Tile_SetLastId(int32_t id);
int32_t Tile_GetLastId();

// ---- Rooms made at run time ----
int32_t Room_Add();                         // new empty room; its index
int32_t Room_Duplicate(int32_t index);      // copy of a room's template; -1 for a bad index
bool Room_Assign(int32_t index, int32_t source);

// ---- Live rooms ----
CRoom* Room_GetLive(int32_t index);
// Puts 'room' (owned from now on, null to free the slot) as the live room of 'index'.
void Room_SetLive(int32_t index, CRoom* room);

// ---- The current room ----
// The room being played (null before the first room and after the game ends) and its index.
// Run_RoomStart sets it; everything that needs "the current room" reads it.
CRoom* Room_Current();
int32_t Room_CurrentIndex();
void Room_SetCurrent(int32_t index, CRoom* room);
// The index of the view being drawn (0 outside a view's drawing).
extern int32_t Room_CurrentView;

// ---- Start-up ----
void Room_RegisterBuiltins();
