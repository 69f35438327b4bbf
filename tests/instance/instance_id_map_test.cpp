// The instance-id map: lookups, shared buckets, id changes, instances that share an id, release
// and purge.
#include <vector>

#include "instance_fixture.h"

namespace instance_id_map_test {

namespace {

using test::InstanceTest;

TEST_F(InstanceTest, LookupOfNegativeOrUnknownIdsFindsNothing) {
  CInstance* inst = Make(0, 0, 100000);
  InstanceIdMap_Add(inst);
  EXPECT_EQ(Instance_FindById(-1), nullptr);
  EXPECT_EQ(Instance_FindById(-100000), nullptr);
  // 100001 is a valid id that was never added, unlike the negative ones above, which no instance
  // here could have.
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(Instance_FindById(100000), inst);
  InstanceIdMap_Add(inst);  // a second add changes nothing
  EXPECT_EQ(InstanceIdMap_Count(), 1);
}

TEST_F(InstanceTest, IdsSharingABucketAreAllFound) {
  // 100000, 100512 and 101024 share bucket 100000 AND 511.
  CInstance* a = Make(0, 0, 100000);
  // 100000 is 195 * 512 + 160, so its bucket is 160. Adding 512 once or twice leaves the low nine
  // bits alone, which puts all three ids in one chain.
  CInstance* b = Make(0, 0, 100512);
  CInstance* c = Make(0, 0, 101024);
  for (CInstance* inst : {a, b, c}) InstanceIdMap_Add(inst);
  EXPECT_EQ(Instance_FindById(100512), b);
  InstanceIdMap_Remove(b);  // from the middle of the chain
  EXPECT_EQ(Instance_FindById(100000), a);
  EXPECT_EQ(Instance_FindById(100512), nullptr);
  EXPECT_EQ(Instance_FindById(101024), c);
  InstanceIdMap_Remove(a);  // the head
  EXPECT_EQ(Instance_FindById(101024), c);
  // An instance taken out earlier can be added again. With c still in the map, that makes the
  // count 2.
  InstanceIdMap_Add(b);
  EXPECT_EQ(Instance_FindById(100512), b);
  EXPECT_EQ(InstanceIdMap_Count(), 2);
}

TEST_F(InstanceTest, ManyInstancesSurviveRemovalOfEveryOther) {
  std::vector<CInstance*> all;
  for (int32_t i = 0; i < 3000; ++i) {
    // The ids run from 100000 to 120993. The step 7 shares no factor with 512, so the entries
    // spread over all 512 buckets in chains of five or six.
    all.push_back(Make(0, 0, 100000 + i * 7));
    InstanceIdMap_Add(all.back());
  }
  for (size_t i = 0; i < all.size(); i += 2) InstanceIdMap_Remove(all[i]);
  EXPECT_EQ(InstanceIdMap_Count(), 1500);
  for (size_t i = 0; i < all.size(); ++i) {
    // Even places were removed and must give null; odd places must still give their own instance.
    EXPECT_EQ(Instance_FindById(all[i]->id), i % 2 == 0 ? nullptr : all[i]) << i;
  }
}

TEST_F(InstanceTest, IdChangeMovesTheEntryOnlyWhenRegistered) {
  CInstance* inst = Make(0, 0, 100000);
  InstanceIdMap_Add(inst);
  // With false the id field changes but the entry is not moved. It stays in bucket 160, while a
  // lookup of 100007 searches bucket 167 and finds nothing.
  CInstance_AddToIDMap(inst, 100007, false);
  EXPECT_EQ(inst->id, 100007);
  EXPECT_EQ(Instance_FindById(100007), nullptr);

  CInstance* other = Make(0, 0, 100001);
  InstanceIdMap_Add(other);
  CInstance_AddToIDMap(other, 100513, true);  // into another bucket
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(Instance_FindById(100513), other);
  // One entry for each instance: the move leaves no second entry for other, and inst still counts
  // although its id was changed without moving it.
  EXPECT_EQ(InstanceIdMap_Count(), 2);
}

// The map can hold two instances under one id, so an entry has to be taken out by instance and not
// by id. Matching on the id alone could remove the original in place of the copy.
TEST_F(InstanceTest, InstancesSharingAnIdNeverUnlinkEachOther) {
  CInstance* original = Make(0, 0, 100000);
  CInstance* copy = Make(0, 0, 100000);
  InstanceIdMap_Add(original);
  InstanceIdMap_Add(copy);
  // The copy takes its own id: only its own entry moves.
  CInstance_AddToIDMap(copy, 100001, true);
  EXPECT_EQ(Instance_FindById(100000), original);
  EXPECT_EQ(Instance_FindById(100001), copy);
  // Releasing the copy does not take the original out either.
  delete copy;
  EXPECT_EQ(Instance_FindById(100000), original);
  EXPECT_EQ(Instance_FindById(100001), nullptr);
}

TEST_F(InstanceTest, ReleasedInstancesLeaveTheMap) {
  CInstance* inst = Make(0, 0, 100300);
  InstanceIdMap_Add(inst);
  // Nothing calls InstanceIdMap_Remove here; deleting the instance has to do it, or the map would
  // keep a pointer to freed memory.
  delete inst;
  EXPECT_EQ(Instance_FindById(100300), nullptr);
  EXPECT_EQ(InstanceIdMap_Count(), 0);
}

TEST_F(InstanceTest, PurgeDeletesEveryHeldInstance) {
  // Five ids 512 apart form one chain, and 100001 below sits in the next bucket, so the purge has
  // to get through a whole chain and go on to other buckets.
  for (int32_t i = 0; i < 5; ++i) InstanceIdMap_Add(Make(0, 0, 100000 + i * 512));
  InstanceIdMap_Add(Make(0, 0, 100001));
  InstanceIdMap_Purge();
  EXPECT_EQ(InstanceIdMap_Count(), 0);
  EXPECT_EQ(Instance_FindById(100000), nullptr);
  EXPECT_EQ(Instance_FindById(100001), nullptr);
}

}  // namespace

}  // namespace instance_id_map_test
