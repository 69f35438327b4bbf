// The map container: key hashing and identity across kinds, set / replace / delete semantics,
// iteration order over buckets and chains, find next and previous, copy, the container
// precision, and hostile keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/ds_map.h"
#include "ds_test_env.h"

namespace ds_map_test {

namespace {

using dstest::DsTest;
using test::Bool;
using test::Int32;
using test::Int64;
using test::OfKind;
using test::Real;
using test::Str;

using DsMapTest = DsTest;

std::string TextOf(const RValue& v) {
  return (v.Kind() == kKindString && v.pRefString != nullptr && v.pRefString->text != nullptr)
             ? v.pRefString->text
             : "<not text>";
}

// Expected hashes: the bitwise complement of the standard CRC-32 (Python's zlib.crc32).
TEST_F(DsMapTest, KeyHashesAreTheUninvertedCrcOfTheKeyBytes) {
  Str abc("abc");
  Str empty("");
  RValue nullText = test::StringValue(nullptr);
  struct Case {
    const char* name;
    RValue key;
    uint32_t hash;
  } cases[] = {
      {"text abc", abc.v, 0xCADBBE3Du},
      {"empty text", empty.v, 0xFFFFFFFFu},
      {"string without record", nullText, 0xFFFFFFFFu},
      {"real 1", Real(1.0), 0x3807EC16u},
      {"real 5", Real(5.0), 0xC2AFB653u},
      {"int32 5", Int32(5), 0xC2AFB653u},
      {"int64 5", Int64(5), 0xC2AFB653u},
      {"bool true", Bool(true), 0x3807EC16u},
      {"undefined", test::Undefined(), 0u},
      {"unset", test::Unset(), 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(DsKeyHash(&c.key), c.hash) << c.name;
  // Buckets with 256 buckets: abc 61, the empty text 255, 1.0 22.
  EXPECT_EQ(DsKeyHash(&abc.v) & 255u, 61u);
  EXPECT_EQ(DsKeyHash(&empty.v) & 255u, 255u);
  const RValue zero = Real(0.0);
  const RValue minusZero = Real(-0.0);
  EXPECT_NE(DsKeyHash(&zero), DsKeyHash(&minusZero));
}

// Each row adds its keys in order to a fresh map and expects that many entries.
TEST_F(DsMapTest, KeyIdentityAcrossKindsAndBits) {
  Str five("5");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<RValue> keys;
    int32_t size;
  } cases[] = {
      {"text 5 and real 5", {five.v, Real(5)}, 2},
      {"real 5 and int64 5", {Real(5), Int64(5)}, 1},
      {"real 5 and int32 5 and bool", {Real(1), Int32(1), Bool(true)}, 1},
      {"0.0 and -0.0", {Real(0.0), Real(-0.0)}, 2},
      {"0.3 and 0.1 + 0.2", {Real(0.3), Real(0.1 + 0.2)}, 2},
      {"NaN twice", {Real(nan), Real(nan)}, 2},
      {"same text twice", {five.v, five.v}, 1},
  };
  for (const Case& c : cases) {
    CDS_Map map;
    for (const RValue& k : c.keys) {
      const RValue v = Real(1);
      map.Add(&k, &v);
    }
    EXPECT_EQ(map.Size(), c.size) << c.name;
  }
  CDS_Map map;
  const RValue k = Real(nan);
  const RValue v = Real(1);
  EXPECT_TRUE(map.Add(&k, &v));
  EXPECT_EQ(map.Find(&k), nullptr);  // never found while the precision is above 0
  map.Delete(&k);
  EXPECT_EQ(map.Size(), 1);
}

TEST_F(DsMapTest, AddKeepsAPresentKeyAndSetReplacesKeyAndValueInPlace) {
  CDS_Map map;
  Str a("a");
  Str b("b");
  Str c("c");
  const RValue real5 = Real(5);
  const RValue int64Five = Int64(5);
  const RValue other = Real(7);
  ASSERT_TRUE(map.Add(&real5, &a.v));
  ASSERT_TRUE(map.Add(&other, &c.v));
  EXPECT_FALSE(map.Add(&int64Five, &b.v));
  ASSERT_NE(map.Find(&int64Five), nullptr);
  EXPECT_EQ(TextOf(map.Find(&int64Five)->value), "a");

  RValue out = test::Undefined();
  map.Set(&int64Five, &b.v, &out);
  EXPECT_EQ(TextOf(out), "a");  // the old value
  RValue_Free(&out);
  EXPECT_EQ(map.Size(), 2);
  DsMapEntry* e = map.Find(&real5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key.Kind(), kKindInt64);  // the entry took the given key
  EXPECT_EQ(TextOf(e->value), "b");

  const RValue absent = Real(9);
  map.Set(&absent, &c.v, &out);
  EXPECT_EQ(TextOf(out), "c");  // the new value when the key was added
  RValue_Free(&out);
  EXPECT_EQ(map.Size(), 3);

  // Replace: present keeps the key, absent adds.
  const RValue int32Seven = Int32(7);
  EXPECT_TRUE(map.Replace(&int32Seven, &a.v));
  EXPECT_EQ(map.Find(&other)->key.Kind(), kKindReal);
  EXPECT_EQ(TextOf(map.Find(&other)->value), "a");
  const RValue eleven = Real(11);
  EXPECT_FALSE(map.Replace(&eleven, &b.v));
  EXPECT_EQ(map.Size(), 4);
  EXPECT_TRUE(map.Exists(&eleven));

  map.Delete(&eleven);
  map.Delete(&eleven);  // absent: nothing
  EXPECT_EQ(map.Size(), 3);
  EXPECT_FALSE(map.Exists(&eleven));
}

TEST_F(DsMapTest, IterationRunsBucketsInIndexOrderAndChainsInInsertionOrder) {
  CDS_Map map;
  Str abc("abc");
  const RValue one = Real(1);
  const RValue v = Real(0);
  map.Add(&abc.v, &v);
  map.Add(&one, &v);
  // 1.0 is in bucket 22, abc in bucket 61.
  ASSERT_NE(map.FindFirst(), nullptr);
  EXPECT_EQ(map.FindFirst()->key.val, 1.0);
  EXPECT_EQ(TextOf(map.FindLast()->key), "abc");
  EXPECT_EQ(TextOf(map.FindNext(&one)->key), "abc");
  EXPECT_EQ(map.FindNext(&abc.v), nullptr);
  EXPECT_EQ(map.FindPrevious(&abc.v)->key.val, 1.0);
  EXPECT_EQ(map.FindPrevious(&one), nullptr);
  const RValue absent = Real(3);
  EXPECT_EQ(map.FindNext(&absent), nullptr);
  EXPECT_EQ(map.FindPrevious(&absent), nullptr);
  CDS_Map empty;
  EXPECT_EQ(empty.FindFirst(), nullptr);
  EXPECT_EQ(empty.FindLast(), nullptr);
}

// One bucket: every entry in one chain, in insertion order; a replacing set keeps the place,
// a delete removes it.
TEST_F(DsMapTest, SingleBucketMapWalksInInsertionOrder) {
  CDS_Map map(1);
  EXPECT_EQ(map.BucketCount(), 1);
  for (double k : {5.0, 3.0, 9.0, 1.0, 7.0}) {
    const RValue key = Real(k);
    const RValue v = Real(k * 10);
    map.Add(&key, &v);
  }
  const RValue nine = Real(9);
  const RValue ninety = Real(90.5);
  map.Set(&nine, &ninety);
  const RValue three = Real(3);
  map.Delete(&three);
  std::vector<double> order;
  for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) {
    order.push_back(e->key.val);
  }
  EXPECT_EQ(order, (std::vector<double>{5, 9, 1, 7}));
  EXPECT_EQ(map.FindFirst()->key.val, 5.0);
  EXPECT_EQ(map.FindLast()->key.val, 7.0);
  EXPECT_EQ(map.Find(&nine)->value.val, 90.5);
  std::vector<double> backwards;
  for (DsMapEntry* e = map.FindLast(); e != nullptr; e = map.FindPrevious(&e->key)) {
    backwards.push_back(e->key.val);
  }
  EXPECT_EQ(backwards, (std::vector<double>{7, 1, 9, 5}));
}

TEST_F(DsMapTest, NonPowerOfTwoAndHostileBucketCountsWork) {
  for (int32_t buckets : {0, -5, 3, 1000, 2147483647}) {
    CDS_Map map(buckets);
    EXPECT_GE(map.BucketCount(), 1) << buckets;
    EXPECT_LE(map.BucketCount(), kDsMapMaxBuckets) << buckets;
    for (int i = 0; i < 200; ++i) {
      const RValue k = Real(i);
      const RValue v = Real(-i);
      map.Add(&k, &v);
    }
    EXPECT_EQ(map.Size(), 200) << buckets;
    if (map.BucketCount() <= 1000) {  // each find next scans every bucket
      int walked = 0;
      for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) ++walked;
      EXPECT_EQ(walked, 200) << buckets;
    }
    for (int i = 0; i < 200; ++i) {
      const RValue k = Int64(i);
      ASSERT_NE(map.Find(&k), nullptr) << buckets << " " << i;
      EXPECT_EQ(map.Find(&k)->value.val, -i);
    }
  }
}

TEST_F(DsMapTest, SetReportsIllegalKeysAndGoesOnWhenTheReportReturns) {
  struct Case {
    const char* name;
    RValue key;
  } cases[] = {
      {"vec3", OfKind(kKindVec3)},   {"vec4", OfKind(kKindVec4)},
      {"vec44", OfKind(kKindVec44)}, {"null", OfKind(kKindNull)},
      {"iterator", OfKind(kKindIterator)}, {"kind 16", OfKind(16)},
      {"unset", test::Unset()},
  };
  for (const Case& c : cases) {
    CDS_Map map;
    const RValue v = Real(1);
    EXPECT_NE(test::ErrorOf([&] { map.Set(&c.key, &v); }).find("Illegal key type for ds_map"),
              std::string::npos)
        << c.name;
    EXPECT_EQ(map.Size(), 0) << c.name;
    g_SuppressErrors = true;
    map.Set(&c.key, &v);
    g_SuppressErrors = false;
    EXPECT_EQ(map.Size(), 1) << c.name;
    // Finding and deleting such keys never crashes; only unset keys report, as every
    // comparison with an unset value does.
    EXPECT_EQ(test::ErrorOf([&] {
                map.Find(&c.key);
                map.FindNext(&c.key);
                map.Delete(&c.key);
              }),
              c.key.Kind() == kKindUnset ? "Cannot compare unset variables" : "")
        << c.name;
  }
  CDS_Map map;
  const RValue key = Real(1);
  const RValue v = Real(1);
  EXPECT_EQ(test::ErrorOf([&] { map.Set(&key, &v); }), "");
}

TEST_F(DsMapTest, PrecisionJoinsOnlyKeysWhoseHashesAgree) {
  EXPECT_EQ(Ds_SetPrecision(-0.5), 0.5);
  EXPECT_EQ(g_DsPrecision, 0.5);
  CDS_Map map;
  const RValue one = Real(1);
  const RValue v = Real(0);
  map.Add(&one, &v);
  const RValue near = Real(1.4);
  EXPECT_EQ(map.Find(&near), nullptr);
  EXPECT_EQ(Ds_SetPrecision(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_NE(map.Find(&one), nullptr);  // a NaN precision would make 1 unequal to itself
  Ds_SetPrecision(0.0);
  const RValue nan = Real(std::numeric_limits<double>::quiet_NaN());
  map.Add(&nan, &v);
  EXPECT_NE(map.Find(&nan), nullptr);  // with precision 0 a NaN key is found again
}

TEST_F(DsMapTest, CopyReplacesEntriesKeepingOrderAndMarks) {
  CDS_Map source(4);
  CDS_Map target;
  for (int i = 0; i < 10; ++i) {
    const RValue k = Real(i);
    RValue v = dstest::Marked(i, i % 2 == 0 ? kDsMarkMap : 0);
    source.Add(&k, &v);
  }
  const RValue stale = Real(100);
  target.Add(&stale, &stale);
  target.Copy(&source);
  EXPECT_EQ(target.Size(), 10);
  EXPECT_FALSE(target.Exists(&stale));
  for (int i = 0; i < 10; ++i) {
    const RValue k = Real(i);
    DsMapEntry* e = target.Find(&k);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.kind, i % 2 == 0 ? kDsMarkMap : 0u) << i;
  }
  target.Copy(&target);  // a copy onto itself keeps the entries
  EXPECT_EQ(target.Size(), 10);
  // Marked values name no live map here: the tear-down's clear ignores them.
}

TEST_F(DsMapTest, AddStringStoresTextOrReal) {
  CDS_Map map;
  EXPECT_TRUE(map.AddString("status", 200, nullptr));
  EXPECT_TRUE(map.AddString("result", 0, "ok"));
  EXPECT_FALSE(map.AddString("status", 1, "again"));
  Str status("status");
  Str result("result");
  EXPECT_EQ(map.Find(&status.v)->value.val, 200);
  EXPECT_EQ(TextOf(map.Find(&result.v)->value), "ok");
}

// Many keys against a reference map under random set, delete and find.
TEST_F(DsMapTest, AgreesWithAReferenceMapUnderRandomOperations) {
  CDS_Map map;
  std::map<int64_t, double> reference;
  std::mt19937 rng(1234);
  for (int step = 0; step < 20000; ++step) {
    const int64_t k = rng() % 3000;
    const RValue key = (step % 3 == 0) ? Int64(k) : Real(static_cast<double>(k));
    switch (rng() % 3) {
      case 0: {
        const RValue v = Real(step);
        map.Set(&key, &v);
        reference[k] = step;
        break;
      }
      case 1:
        map.Delete(&key);
        reference.erase(k);
        break;
      default: {
        DsMapEntry* e = map.Find(&key);
        auto it = reference.find(k);
        ASSERT_EQ(e != nullptr, it != reference.end()) << step;
        if (e != nullptr) {
          ASSERT_EQ(e->value.val, it->second) << step;
        }
      }
    }
    ASSERT_EQ(map.Size(), static_cast<int32_t>(reference.size()));
  }
  map.Clear();
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.FindFirst(), nullptr);
}

}  // namespace

namespace {

// Large maps look keys up through their hash index: the answers, the walk order and the
// handling of keys that share a hash must be those of the plain chain walk.
TEST_F(DsMapTest, LargeMapsKeepChainOrderAndSharedHashes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CDS_Map map(1);
  std::vector<double> expected;
  for (int i = 0; i < 400; ++i) {
    const RValue k = (i % 4 == 0) ? Real(nan) : Real(i);  // NaN keys share one hash
    const RValue v = Real(i);
    ASSERT_TRUE(map.Add(&k, &v));
    expected.push_back(i);
  }
  // Delete some numbers; NaN keys are never found, so they stay.
  for (int i = 1; i < 400; i += 3) {
    const RValue k = Int64(i);
    map.Delete(&k);
    if (i % 4 != 0) expected.erase(std::find(expected.begin(), expected.end(), i));
  }
  std::vector<double> walked;
  for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) {
    walked.push_back(e->value.val);
    if (std::isnan(e->key.val)) break;  // a NaN key cannot be walked past by key
  }
  EXPECT_EQ(map.Size(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(walked.front(), expected.front());
  Ds_SetPrecision(0.0);  // now NaN keys are found: the first added wins, as in the chain
  const RValue nanKey = Real(nan);
  ASSERT_NE(map.Find(&nanKey), nullptr);
  EXPECT_EQ(map.Find(&nanKey)->value.val, 0);
  map.Delete(&nanKey);
  EXPECT_EQ(map.Find(&nanKey)->value.val, 4);
  for (int i = 2; i < 400; i += 3) {
    if (i % 4 == 0) continue;
    const RValue k = Real(i);
    ASSERT_NE(map.Find(&k), nullptr) << i;
    EXPECT_EQ(map.Find(&k)->value.val, i);
  }
  map.Clear();
  for (int i = 0; i < 100; ++i) {
    const RValue k = Real(i);
    map.Add(&k, &k);
  }
  std::vector<double> order;
  for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) order.push_back(e->key.val);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace

}  // namespace ds_map_test
