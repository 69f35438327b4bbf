// Virtual keys: rectangles in GUI coordinates that act as a key (or as a mouse button of device
// 0) while a pointer presses inside them. The table holds 128 records; handles are slot + 1.
// IO_ProcessVirtualKeys runs in every IO_Update outside raw playback; only the first 32 slots
// have a bit in the hit mask, so keys in later slots are drawn but never act. Main thread only.
#pragma once

#include <array>
#include <cstdint>

constexpr int32_t kVirtualKeyCount = 128;
// Keys beyond this slot have no bit in the hit mask.
constexpr int32_t kVirtualKeyHitSlots = 32;
constexpr int16_t kVirtualKeyInUse = 1;
constexpr int16_t kVirtualKeyVisible = 2;

struct VirtualKey {
  int16_t keyFlags = 0;  // bit 0 in use, bit 1 visible; 0 a free slot
  int16_t slot = 0;
  int32_t left = 0;  // GUI coordinates; right and bottom exclusive
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t keyCode = 0;  // 0: acts as device 0's mouse button 'button'
  int32_t button = 0;
};

struct VirtualKeyTable {
  std::array<VirtualKey, kVirtualKeyCount> keys{};
  uint32_t previousHits = 0;
};

extern VirtualKeyTable g_VirtualKeys;

// Zeroes the table and numbers the slots; previousHits back to 0.
void IO_InitVirtualKeys();
// The first free slot's handle, or -1 when none is free or the key code is outside 0 to 255.
int32_t IO_AddVirtualKey(int32_t x, int32_t y, int32_t width, int32_t height, int32_t keyCode);
// Delete, show and hide report "Illegal virtual key handle" for a handle outside 1 to 128.
void IO_DeleteVirtualKey(int32_t handle);
void IO_ShowVirtualKey(int32_t handle);
void IO_HideVirtualKey(int32_t handle);
// Tests the pressed pointer records against the keys and sets the key and button flags.
void IO_ProcessVirtualKeys();
// Frees every slot (room end).
void IO_ClearVirtualKeys();
// Keys with the visible bit, in any slot.
int32_t IO_VisibleVirtualKeyCount();
// The records a save holds: the slots up to the last one in use (trailing free slots carry
// nothing), so a table without keys saves none.
int32_t IO_VirtualKeySaveCount();
// A saved table's records become slots 0 to count - 1 and every later slot is freed. False, with
// the table unchanged, when the count is negative or above 128, or a record's key code or button
// is out of range.
bool IO_RestoreVirtualKeys(const VirtualKey* records, int32_t count);

void VirtualKey_RegisterBuiltins();
