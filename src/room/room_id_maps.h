// The key operations of a room's three id maps (layers by layer id, elements by element id,
// instance elements by instance id). The maps themselves are RobinHoodMap (linear probing in
// Robin Hood order, backward-shift removal, doubling above 60% use, 128 entries at start); this
// file fixes how a room id hashes: (id x 0x1E3779B1 + 1) modulo 2^32 with bit 31 cleared, which
// is one-to-one on the low 31 bits of the id.
// Lookups compare ids as well as hashes, so ids that differ only in bit 31 stay two entries, and
// the one id whose hash comes out 0 is stored under hash 1 rather than looking like an empty slot.
#pragma once

#include <cstdint>

#include "platform/robin_hood_map.h"

struct RoomIdKey {
  static uint32_t Hash(int32_t id) { return (static_cast<uint32_t>(id) * 0x1E3779B1u + 1u) & 0x7FFFFFFFu; }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// A room id map of record pointers.
template <typename T>
using RoomIdMap = RobinHoodMap<int32_t, T*, RoomIdKey>;

constexpr uint32_t kRoomIdMapSize = 128;  // entries of each map of a new room
