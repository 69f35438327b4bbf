// ActiveList_Walk: it visits what the plain linked walk visits, also when the visited code
// changes the list, and the order hint it keeps is exact whenever it is marked current.
#include "instance/instance_walk.h"

#include <functional>
#include <string>
#include <vector>

#include "instance_fixture.h"

namespace test {
namespace instance_walk_test {
namespace {

using Change = std::function<void(ActiveInstanceList*, std::vector<CInstance*>&, CInstance*)>;

class InstanceWalkTest : public InstanceTest {
 protected:
  // Links 'n' new instances (ids 100000 up) into list_, emptied first; the walk meets them
  // from the last appended to the first.
  std::vector<CInstance*> Fill(int32_t n) {
    while (list_.tail != nullptr) ActiveList_Unlink(&list_, list_.tail);
    std::vector<CInstance*> made;
    for (int32_t k = 0; k < n; ++k) {
      made.push_back(Make(0.0f, 0.0f, 100000 + k));
      ActiveList_Append(&list_, made.back());
    }
    return made;
  }

  // The list in walk order, read through the links.
  std::vector<CInstance*> Order() const {
    std::vector<CInstance*> order;
    for (CInstance* i = list_.tail; i != nullptr; i = i->listPrev) order.push_back(i);
    return order;
  }

  // The hint is either marked stale or equal to the list's order.
  void ExpectHintExactOrStale() const {
    if (list_.hintChanges == list_.changes) {
      EXPECT_EQ(list_.walkHint, Order());
    }
  }
};

// The ids visited by the plain walk (the next instance taken before each visit) and by
// ActiveList_Walk, each on a fresh list of 'n' instances, with 'change' run on visiting the
// instance with id 'at'. ActiveList_Walk runs hinted: a first walk left its hint.
struct Visits {
  std::vector<int32_t> plain, walked;
};

TEST_F(InstanceWalkTest, VisitsWhatThePlainWalkVisitsWhenTheListChanges) {
  const Change none = [](ActiveInstanceList*, std::vector<CInstance*>&, CInstance*) {};
  const Change unlinkSelf = [](ActiveInstanceList* l, std::vector<CInstance*>&, CInstance* i) {
    ActiveList_Unlink(l, i);
  };
  const Change unlinkNext = [](ActiveInstanceList* l, std::vector<CInstance*>&, CInstance* i) {
    ActiveList_Unlink(l, i->listPrev);
  };
  const Change unlinkLater = [](ActiveInstanceList* l, std::vector<CInstance*>& made,
                                CInstance*) { ActiveList_Unlink(l, made[1]); };
  const Change appendNew = [](ActiveInstanceList* l, std::vector<CInstance*>&, CInstance*) {
    ActiveList_Append(l, new CInstance(0.0f, 0.0f, 100099, -1, false));
  };
  // The first instance made (met last) moves to the walk's front: depth below every other.
  const Change resortFirst = [](ActiveInstanceList* l, std::vector<CInstance*>& made,
                                CInstance*) {
    made[0]->depth = -10.0f;
    ActiveList_ResortByDepth(l, made[0]);
  };
  const struct {
    const char* name;
    int32_t count;
    int32_t at;
    Change change;
  } cases[] = {
      {"unchanged", 20, 100010, none},
      {"the visited instance unlinks itself", 20, 100010, unlinkSelf},
      {"the next instance is unlinked", 20, 100010, unlinkNext},
      {"an instance further on is unlinked", 20, 100015, unlinkLater},
      {"an instance is appended", 20, 100005, appendNew},
      {"an instance is re-sorted", 20, 100012, resortFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Visits v;
    std::vector<CInstance*> made = Fill(c.count);
    for (CInstance* i = list_.tail; i != nullptr;) {
      CInstance* next = i->listPrev;
      v.plain.push_back(i->id);
      if (i->id == c.at) c.change(&list_, made, i);
      i = next;
    }
    made = Fill(c.count);
    ActiveList_Walk(&list_, [](CInstance*) {});
    ASSERT_EQ(list_.hintChanges, list_.changes);
    ActiveList_Walk(&list_, [&](CInstance* i) {
      v.walked.push_back(i->id);
      if (i->id == c.at) c.change(&list_, made, i);
    });
    EXPECT_EQ(v.walked, v.plain);
    ExpectHintExactOrStale();
  }
}

TEST_F(InstanceWalkTest, HintIsKeptOnlyWhileTheListIsUnchanged) {
  std::vector<CInstance*> made = Fill(12);
  ExpectHintExactOrStale();
  ActiveList_Walk(&list_, [](CInstance*) {});
  EXPECT_EQ(list_.hintChanges, list_.changes);
  ExpectHintExactOrStale();
  // Each kind of link change leaves the hint stale, and the next walk records the new order.
  const std::function<void()> changes[] = {
      [&] { ActiveList_Unlink(&list_, made[3]); },
      [&] { ActiveList_Append(&list_, made[3]); },
      [&] {
        made[7]->depth = 5.0f;
        ActiveList_ResortByDepth(&list_, made[7]);
      },
      [&] { ActiveList_ResortByDepth(&list_, Make(0.0f, 0.0f, 100050)); },  // a new one by depth
  };
  for (size_t n = 0; n < std::size(changes); ++n) {
    SCOPED_TRACE("change " + std::to_string(n));
    changes[n]();
    EXPECT_NE(list_.hintChanges, list_.changes);
    ActiveList_Walk(&list_, [](CInstance*) {});
    EXPECT_EQ(list_.hintChanges, list_.changes);
    ExpectHintExactOrStale();
  }
  // A recording walk during which the list changes leaves no hint behind.
  ActiveList_Unlink(&list_, made[0]);
  ActiveList_Walk(&list_, [&](CInstance* i) {
    if (i == made[5]) ActiveList_Unlink(&list_, made[9]);
  });
  EXPECT_NE(list_.hintChanges, list_.changes);
  ExpectHintExactOrStale();
}

}  // namespace
}  // namespace instance_walk_test
}  // namespace test
