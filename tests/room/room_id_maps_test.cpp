// Room id maps: the id hash, growth at 60% use, replacement, backward-shift removal inside a
// cluster, and a long random run checked against std::unordered_map.
#include "room/room_id_maps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace room_id_maps_test {

namespace {

// Checks a map from 32-bit room ids to pointers at three levels: the hash alone, growth and
// removal on chosen keys, then 20000 random operations mirrored in a std::unordered_map. The map
// stores the pointers it is given, so g_values is just a pool of distinct addresses and its ints
// are never read. Every test that needs a map builds its own, so no test depends on another.
int g_values[4096];

TEST(RoomIdMapTest, HashIsTheRoomIdHash) {
  // The hash is key * 0x1E3779B1 + 1 in 32-bit arithmetic with bit 31 cleared, so key 0 gives 1
  // and key 1 gives 0x1E3779B2.
  const struct {
    int32_t key;
    uint32_t hash;
  } rows[] = {
      {0, 1u},
      {1, 0x1E3779B2u},
      {2, (2u * 0x1E3779B1u + 1u) & 0x7FFFFFFFu},
      {-1, (0xFFFFFFFFu * 0x1E3779B1u + 1u) & 0x7FFFFFFFu},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(RoomIdKey::Hash(r.key), r.hash);
  }
  // Keys that differ only in bit 31 hash alike.
  EXPECT_EQ(RoomIdKey::Hash(5), RoomIdKey::Hash(static_cast<int32_t>(5u + 0x80000000u)));
}

TEST(RoomIdMapTest, GrowsOnTheSeventyEighthInsert) {
  RoomIdMap<int> map(kRoomIdMapSize);
  EXPECT_EQ(map.Capacity(), 128u);
  EXPECT_EQ(map.GrowThreshold(), 76u);
  // Growth is decided before an insert, from the entries already there: the 77th insert finds 76,
  // which does not exceed the threshold of 76. The 78th finds 77 and doubles the table.
  for (int32_t k = 1; k <= 77; ++k) map.Insert(k, &g_values[k]);
  EXPECT_EQ(map.Capacity(), 128u);
  map.Insert(78, &g_values[78]);
  EXPECT_EQ(map.Capacity(), 256u);
  EXPECT_EQ(map.GrowThreshold(), 153u);
  for (int32_t k = 1; k <= 78; ++k) {
    ASSERT_NE(map.Find(k), nullptr) << k;
    EXPECT_EQ(map.Find(k)->value, &g_values[k]);
  }
}

TEST(RoomIdMapTest, SameKeyReplacesAndKeysDifferingInBit31StayApart) {
  RoomIdMap<int> map(kRoomIdMapSize);
  map.Insert(7, &g_values[1]);
  map.Insert(7, &g_values[2]);
  EXPECT_EQ(map.Count(), 1u);
  EXPECT_EQ(map.Find(7)->value, &g_values[2]);

  // The two keys have equal hashes, so the map must compare the keys themselves to tell them
  // apart.
  const auto high = static_cast<int32_t>(5u + 0x80000000u);
  map.Insert(5, &g_values[5]);
  map.Insert(high, &g_values[6]);
  EXPECT_EQ(map.Count(), 3u);
  EXPECT_EQ(map.Find(5)->value, &g_values[5]);
  EXPECT_EQ(map.Find(high)->value, &g_values[6]);
  map.Remove(5);
  EXPECT_EQ(map.Find(5), nullptr);
  EXPECT_EQ(map.Find(high)->value, &g_values[6]);
}

// Keys whose homes are one slot make a cluster; taking out its middle shifts the rest back.
TEST(RoomIdMapTest, RemovingInsideAClusterKeepsTheRestFindable) {
  RoomIdMap<int> map(kRoomIdMapSize);
  std::vector<int32_t> sameHome;
  // Key 1 hashes to 0x1E3779B2, whose low seven bits are 50. The multiplier is odd, so keys
  // sharing that slot lie 128 apart: 1, 129, 257, 385 and 513, filling slots 50 to 54.
  const uint32_t home = RoomIdKey::Hash(1) & 127u;
  for (int32_t k = 1; sameHome.size() < 5 && k < 100000; ++k) {
    if ((RoomIdKey::Hash(k) & 127u) == home) sameHome.push_back(k);
  }
  ASSERT_EQ(sameHome.size(), 5u);
  for (size_t i = 0; i < sameHome.size(); ++i) map.Insert(sameHome[i], &g_values[i]);
  // Taking out 257 empties slot 52; 385 and 513 move to 52 and 53, which leaves 54 empty. A hole
  // left at 52 would end a probe for them too early.
  map.Remove(sameHome[2]);
  EXPECT_EQ(map.Find(sameHome[2]), nullptr);
  for (size_t i : {0u, 1u, 3u, 4u}) {
    ASSERT_NE(map.Find(sameHome[i]), nullptr) << i;
    EXPECT_EQ(map.Find(sameHome[i])->value, &g_values[i]);
  }
  // The shifted entries moved back: nothing sits past the cluster's new end.
  EXPECT_EQ(map.EntryAt((home + 4) & 127u), nullptr);
}

TEST(RoomIdMapTest, RandomRunMatchesAReferenceMap) {
  RoomIdMap<int> map(kRoomIdMapSize);
  std::unordered_map<int32_t, int*> reference;
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> key(-300, 3000);
  std::uniform_int_distribution<int> op(0, 2);
  for (int step = 0; step < 20000; ++step) {
    const int32_t k = key(rng);
    int* v = &g_values[step % 4096];
    switch (op(rng)) {
      case 0:
      case 1:
        map.Insert(k, v);
        reference[k] = v;
        break;
      default:
        EXPECT_EQ(map.Remove(k), reference.erase(k) == 1);
        break;
    }
  }
  EXPECT_EQ(map.Count(), reference.size());
  for (int32_t k = -300; k <= 3000; ++k) {
    const auto it = reference.find(k);
    const auto* e = map.Find(k);
    ASSERT_EQ(e != nullptr, it != reference.end()) << k;
    if (e != nullptr) {
      EXPECT_EQ(e->value, it->second);
    }
  }
}

}  // namespace

}  // namespace room_id_maps_test
