// The virtual-key table, its per-step hit test over the pointer records and its built-ins.
#include "input/virtual_key.h"

#include <cstring>
#include <iterator>

#include "host/io_state.h"
#include "host/process_state.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

VirtualKeyTable g_VirtualKeys;

namespace {

// Whole records that fit in the input block; the division drops a remainder, so the loop over
// records never reads past the end.
constexpr int32_t kPointerRecords = kInputBlockBytes / static_cast<int32_t>(sizeof(PointerEvent));

// Turns a handle into its record: 1 gives slot 0 and 128 gives slot 127. Anything else is reported
// and gives null, which each caller tests before touching the flags.
VirtualKey* KeyOfHandle(int32_t handle) {
  const int32_t slot = handle - 1;
  if (slot < 0 || slot >= kVirtualKeyCount) {
    ReportError("Illegal virtual key handle");
    return nullptr;
  }
  return &g_VirtualKeys.keys[static_cast<size_t>(slot)];
}

// Sets one of the three flags of the key or of device 0's button.
void SetFlag(const VirtualKey& key, bool down, bool edge) {
  InputState& s = g_InputState;
  // A nonzero key code takes precedence and the button is then ignored. Down with an edge is a new
  // press, down alone a held key, an edge alone a release, and neither sets nothing. A new press
  // sets only the pressed flag in that pass.
  if (key.keyCode != 0) {
    const auto k = static_cast<size_t>(key.keyCode);
    if (down && edge) s.keyPressed[k] = 1;
    else if (down) s.keyDown[k] = 1;
    else if (edge) s.keyReleased[k] = 1;
    return;
  }
  // Buttons count from 1 and the arrays from 0, so button 1 uses index 0. Button 0 names none and
  // sets nothing.
  if (key.button < 1 || key.button > kMouseButtonCount) return;
  const auto b = static_cast<size_t>(key.button - 1);
  if (down && edge) s.mousePressed[0][b] = 1;
  else if (down) s.mouseDown[0][b] = 1;
  else if (edge) s.mouseReleased[0][b] = 1;
}

// Guards the array indexing in SetFlag. Zero passes for both fields, since it means no key or no
// button rather than a bad record.
bool ValidRecord(const VirtualKey& key) {
  return key.keyCode >= 0 && key.keyCode < kKeyCount && key.button >= 0 &&
         key.button <= kMouseButtonCount;
}

}  // namespace

void IO_InitVirtualKeys() {
  g_VirtualKeys = VirtualKeyTable{};
  // The reset leaves every slot number at 0, so the numbering has to follow it.
  for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
    g_VirtualKeys.keys[static_cast<size_t>(i)].slot = static_cast<int16_t>(i);
  }
}

int32_t IO_AddVirtualKey(int32_t x, int32_t y, int32_t width, int32_t height, int32_t keyCode) {
  // A code outside the key tables would index past them when the key acts.
  if (keyCode < 0 || keyCode >= kKeyCount) return -1;
  for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
    VirtualKey& key = g_VirtualKeys.keys[static_cast<size_t>(i)];
    if (key.keyFlags != 0) continue;
    // A new key starts hidden, yet it can act at once, because the hit test looks only at the
    // in-use bit.
    key.keyFlags = kVirtualKeyInUse;
    key.left = x;
    key.top = y;
    key.width = width;
    key.height = height;
    // The far edges are exclusive: x 10 with width 20 gives right 30, so a pointer at 29 hits and
    // one at 30 misses.
    key.right = x + width;
    key.bottom = y + height;
    key.reserved0 = key.reserved1 = 0;
    key.keyCode = keyCode;
    key.button = 0;
    return i + 1;
  }
  return -1;
}

void IO_DeleteVirtualKey(int32_t handle) {
  if (VirtualKey* key = KeyOfHandle(handle)) key->keyFlags = 0;
}
void IO_ShowVirtualKey(int32_t handle) {
  if (VirtualKey* key = KeyOfHandle(handle)) key->keyFlags |= kVirtualKeyVisible;
}
// Only the visible bit is cleared, so a hidden key keeps its slot and still reacts to pointers.
void IO_HideVirtualKey(int32_t handle) {
  if (VirtualKey* key = KeyOfHandle(handle)) key->keyFlags &= ~kVirtualKeyVisible;
}

// The GUI is the window's client area in this runner, so the window-to-GUI transform is the
// identity; points are still mapped in single precision and truncated.
void IO_ProcessVirtualKeys() {
  constexpr float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f, m30 = 0.0f, m31 = 0.0f;
  // One bit per slot, merged over all pointers: two pointers on one key make a single press, and
  // the key stays down while either remains.
  uint32_t hits = 0;
  for (int32_t r = 0; r < kPointerRecords; ++r) {
    PointerEvent record;
    uint8_t* at = g_CurrentInputBlock + static_cast<size_t>(r) * sizeof record;
    // The block is addressed as bytes, so each record is copied out, and copied back below if it
    // was consumed.
    std::memcpy(&record, at, sizeof record);
    // A negative state marks a pressed pointer; other records are left as they are.
    if (record.state >= 0) continue;
    const auto x = static_cast<float>(record.x);
    const auto y = static_cast<float>(record.y);
    const auto gx = static_cast<int32_t>(x * m00 + y * m10 + m30);
    const auto gy = static_cast<int32_t>(x * m01 + y * m11 + m31);
    for (int32_t i = 0; i < kVirtualKeyHitSlots; ++i) {
      const VirtualKey& key = g_VirtualKeys.keys[static_cast<size_t>(i)];
      if ((key.keyFlags & kVirtualKeyInUse) == 0) continue;
      // There is no early exit, so overlapping keys are all hit by one pointer. The slot limit of
      // 32 keeps the shift within the mask.
      if (key.left <= gx && gx < key.right && key.top <= gy && gy < key.bottom) hits |= 1u << i;
    }
    // The press is consumed whether or not it hit a key, so another pass over the same block would
    // not see it again.
    record.state = 0;
    std::memcpy(at, &record, sizeof record);
  }
  // Bits that differ from the last pass. With previous hits 01 and hits 11 in binary, changed is
  // 10: slot 0 is held and slot 1 newly pressed.
  const uint32_t changed = hits ^ g_VirtualKeys.previousHits;
  for (int32_t i = 0; i < kVirtualKeyHitSlots; ++i) {
    const VirtualKey& key = g_VirtualKeys.keys[static_cast<size_t>(i)];
    if ((key.keyFlags & kVirtualKeyInUse) == 0) continue;
    // Records come from scripts or a checked save, but a code outside the tables never acts.
    if (!ValidRecord(key)) continue;
    SetFlag(key, (hits >> i & 1u) != 0, (changed >> i & 1u) != 0);
  }
  // Stored only after the flags are set, as the next pass finds its edges against this mask.
  g_VirtualKeys.previousHits = hits;
}

void IO_ClearVirtualKeys() {
  for (VirtualKey& key : g_VirtualKeys.keys) key.keyFlags = 0;
}

int32_t IO_VisibleVirtualKeyCount() {
  int32_t n = 0;
  for (const VirtualKey& key : g_VirtualKeys.keys) n += (key.keyFlags & kVirtualKeyVisible) != 0;
  return n;
}

bool IO_RestoreVirtualKeys(const VirtualKey* records, int32_t count) {
  if (count < 0 || count > kVirtualKeyCount) return false;
  // Every record is checked before the first write, since a bad one met midway would leave the
  // table half replaced.
  for (int32_t i = 0; i < count; ++i) {
    if (!ValidRecord(records[i])) return false;
  }
  for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
    VirtualKey& key = g_VirtualKeys.keys[static_cast<size_t>(i)];
    if (i < count) {
      key = records[i];
    } else {
      // Resetting the record also zeroes its slot number, so that is written again.
      key = VirtualKey{};
      key.slot = static_cast<int16_t>(i);
    }
  }
  return true;
}

int32_t IO_VirtualKeySaveCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
    // The highest taken slot wins: with slots 0 and 5 taken the count is 6. The free slots between
    // are included, so that restored keys keep their handles.
    if (g_VirtualKeys.keys[static_cast<size_t>(i)].keyFlags != 0) n = i + 1;
  }
  return n;
}

namespace {

// The script receives the handle as a real, or -1 when no key was added.
void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t x = ArgGetInt32(argc, args, 0);
  const int32_t y = ArgGetInt32(argc, args, 1);
  const int32_t w = ArgGetInt32(argc, args, 2);
  const int32_t h = ArgGetInt32(argc, args, 3);
  const int32_t code = ArgGetInt32(argc, args, 4);
  RValue_SetReal(&result, IO_AddVirtualKey(x, y, w, h, code));
}
void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IO_DeleteVirtualKey(ArgGetInt32(argc, args, 0));
}
void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IO_ShowVirtualKey(ArgGetInt32(argc, args, 0));
}
void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IO_HideVirtualKey(ArgGetInt32(argc, args, 0));
}

// Both sets of names share the same four handlers, so a change to a handler affects both.
constexpr BuiltinDef kVirtualKeyBuiltins[] = {
    {"Quibo_AddVirtualKey", F_VirtualKeyAdd, 5},
    {"Quibo_DeleteVirtualKey", F_VirtualKeyDelete, 1},
    {"Quibo_ShowVirtualKey", F_VirtualKeyShow, 1},
    {"Quibo_HideVirtualKey", F_VirtualKeyHide, 1},
    {"virtual_key_add", F_VirtualKeyAdd, 5},
    {"virtual_key_delete", F_VirtualKeyDelete, 1},
    {"virtual_key_show", F_VirtualKeyShow, 1},
    {"virtual_key_hide", F_VirtualKeyHide, 1},
};

}  // namespace

void VirtualKey_RegisterBuiltins() {
  CodeRegisterBuiltins(kVirtualKeyBuiltins, std::size(kVirtualKeyBuiltins));
}
