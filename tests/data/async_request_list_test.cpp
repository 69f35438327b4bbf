// The asynchronous request list and its stage walk: events in creation order with their own
// maps, async_load back to -1, maps and buffers freed after the event, progress reports that
// keep the request, requests queued by an event waiting for the next stage, and a list cleared
// at shut-down that frees what its requests own.
#include "data/async_request_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "ds_test_env.h"

namespace async_request_list_test {

namespace {

using dstest::DsTest;

// What the stage raised: the kind, async_load during the event, and the map's text entries.
struct Raised {
  // Kept as plain values and text because the stage destroys the map after the event, so it can't
  // be looked up once the stage has returned.
  int32_t kind;
  int32_t map;
  std::string entries;
};

std::vector<Raised> g_raised;
// The stage writes this through the pointer in kHooks. It is a map handle during an event and -1
// outside one.
int32_t g_asyncLoad = -1;
// Run inside each raised event, when set.
void (*g_onEvent)(int32_t kind) = nullptr;

// Reals are cut to whole numbers, so 40.0 reads as "40". Any other kind gives a marker text that
// matches no expected entry.
std::string Text(const RValue& v) {
  if (v.Kind() == kKindString) return v.pRefString != nullptr ? v.pRefString->text : "";
  if (v.Kind() == kKindReal) return std::to_string(static_cast<int64_t>(v.val));
  return "<kind " + std::to_string(v.Kind()) + ">";
}

// Looks the keys up in a fixed order, so the text doesn't depend on how the map orders its
// entries. Keys outside this list don't show up, which is why some tests check the map's size as
// well. A missing map gives "<no map>", while an empty one gives an empty string.
std::string Entries(int32_t map) {
  const CDS_Map* m = DsMap_Get(map);
  if (m == nullptr) return "<no map>";
  std::string out;
  for (const char* key : {"id", "status", "url", "contentLength", "sizeDownloaded", "type", "A",
                          "B"}) {
    test::Str k(key);
    const DsMapEntry* e = m->Find(&k.v);
    if (e == nullptr) continue;
    out += std::string(key) + "=" + Text(e->value) + ";";
  }
  return out;
}

// The entries are read before the handler runs, because a handler may destroy the map itself.
void Record(int32_t kind) {
  g_raised.push_back({kind, g_asyncLoad, Entries(g_asyncLoad)});
  if (g_onEvent != nullptr) g_onEvent(kind);
}

constexpr AsyncStageHooks kHooks{.asyncLoad = &g_asyncLoad, .raiseEvent = Record};

class AsyncRequestList : public DsTest {
 protected:
  // The recording variables are globals that outlive a test, so a handler left by the previous one
  // would otherwise run in this one.
  void SetUp() override {
    DsTest::SetUp();
    g_raised.clear();
    g_onEvent = nullptr;
    g_asyncLoad = -1;
  }
  // The list goes first: its requests own buffers and maps, and must give them up while those
  // tables are still in use.
  void TearDown() override {
    AsyncRequestList_Clear();
    BufferTable_Clear();
    DsTest::TearDown();
  }
  static int32_t MapCount() {
    int32_t used = 0;
    return Ds_CountMaps(&used);
  }
  // The pair carries both a number and a text, and with a text given the entry is that text:
  // TypeMap("a") reads back as "type=a;".
  static int32_t TypeMap(const char* type) { return DsMap_CreateWithPairs(1, "type", 0.0, type); }
};

TEST_F(AsyncRequestList, GenericEventsArriveInCreationOrderAndTheirMapsGo) {
  // Read rather than assumed, so the test holds whatever ids were used before it: if this is 5,
  // the two requests get 5 and 6 and the next id is 7.
  const uint32_t first = AsyncRequestList_NextId();
  const int32_t a = TypeMap("a");
  const int32_t b = TypeMap("b");
  EXPECT_EQ(CreateAsyncEventRequest(a, 70)->id, first);
  EXPECT_EQ(CreateAsyncEventRequest(b, 75)->id, first + 1);
  EXPECT_EQ(AsyncRequestList_NextId(), first + 2);
  EXPECT_EQ(g_raised.size(), 0u);  // nothing before the stage

  AsyncRequestList_RunStage(kHooks);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].kind, 70);
  EXPECT_EQ(g_raised[0].map, a);
  EXPECT_EQ(g_raised[0].entries, "type=a;");
  EXPECT_EQ(g_raised[1].kind, 75);
  EXPECT_EQ(g_raised[1].map, b);
  EXPECT_EQ(g_raised[1].entries, "type=b;");
  EXPECT_EQ(g_asyncLoad, -1);
  EXPECT_EQ(AsyncRequestList_Count(), 0);
  EXPECT_EQ(MapCount(), 0);  // the event maps and each request's own map
}

TEST_F(AsyncRequestList, ANewRequestHoldsItsDefaults) {
  HTTP_REQ_CONTEXT* r =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(false, "http://h/x", 16, nullptr, nullptr, nullptr);
  // A new block is filled with 0xFF, not zeros.
  EXPECT_EQ(r->data, std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(r->dataSize, 16);
  EXPECT_EQ(r->received, 0);
  EXPECT_EQ(r->contentLength, -1);
  EXPECT_EQ(r->status, kAsyncStatusCreated);
  EXPECT_EQ(r->httpStatus, 200);
  EXPECT_EQ(r->active, 1);
  EXPECT_EQ(r->url.value_or(""), "http://h/x");
  ASSERT_NE(DsMap_Get(r->mapIndex), nullptr);
  // The request's own map exists from the start but is empty, and it counts towards MapCount()
  // until the request is removed.
  EXPECT_TRUE(DsMap_Get(r->mapIndex)->IsEmpty());
  // No block for a size of 0 or less; a request not complete raises nothing and stays.
  HTTP_REQ_CONTEXT* q =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(false, nullptr, -5, nullptr, nullptr, nullptr);
  EXPECT_TRUE(q->data.empty());
  // The negative size is stored as 0, not as -5.
  EXPECT_EQ(q->dataSize, 0);
  // A null url stays absent, which is distinct from an empty one.
  EXPECT_FALSE(q->url.has_value());
  AsyncRequestList_RunStage(kHooks);
  EXPECT_EQ(AsyncRequestList_Count(), 2);
  EXPECT_EQ(g_raised.size(), 0u);
  AsyncRequestList_Remove(r);
  AsyncRequestList_Remove(q);
  EXPECT_EQ(AsyncRequestList_Count(), 0);
  EXPECT_EQ(MapCount(), 0);
}

TEST_F(AsyncRequestList, ABufferOfAnEventRequestIsDeletedAfterTheEvent) {
  const int32_t buffer = BufferTable_Add(std::make_unique<IBuffer>(1));
  CreateAsyncEventRequestWithBuffer(TypeMap("net"), buffer, 68);
  // A handler without captures can't see the local id, so it asks for 0, the first id of a table
  // that TearDown empties after each test.
  g_onEvent = [](int32_t) { EXPECT_NE(BufferTable_Get(0), nullptr); };  // alive in the event
  AsyncRequestList_RunStage(kHooks);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].kind, 68);
  EXPECT_EQ(BufferTable_Get(buffer), nullptr);
}

TEST_F(AsyncRequestList, AReceivingRequestReportsProgressAndStays) {
  // Returning 0 makes no event on completion, so the events recorded here come from the progress
  // reports alone.
  auto progressOnly = [](HTTP_REQ_CONTEXT*, void*, int32_t*) { return 0; };
  HTTP_REQ_CONTEXT* r =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(false, "u", 0, progressOnly, nullptr, nullptr);
  r->status = kAsyncStatusReceiving;
  r->received = 10;
  AsyncRequestList_RunStage(kHooks);
  // The first report went out with the length still unknown, as -1. The second shows 25 of 40, so
  // each report carries the values of its own stage.
  r->contentLength = 40;
  r->received = 25;
  AsyncRequestList_RunStage(kHooks);
  const std::string id = "id=" + std::to_string(r->id) + ";";
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].kind, kAsyncEventHttp);
  EXPECT_EQ(g_raised[0].entries, id + "status=1;url=u;contentLength=-1;sizeDownloaded=10;");
  EXPECT_EQ(g_raised[1].entries, id + "status=1;url=u;contentLength=40;sizeDownloaded=25;");
  EXPECT_EQ(g_asyncLoad, -1);
  EXPECT_EQ(AsyncRequestList_Count(), 1);
  // Complete: the process operation's kind below 60 raises nothing, and the request goes.
  r->status = kAsyncStatusComplete;
  AsyncRequestList_RunStage(kHooks);
  EXPECT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(AsyncRequestList_Count(), 0);
  EXPECT_EQ(MapCount(), 0);
}

TEST_F(AsyncRequestList, ResponseHeadersKeepTheFirstOfAName) {
  HTTP_REQ_CONTEXT* r =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(false, nullptr, 0, nullptr, nullptr, nullptr);
  // The blank line and the line without a colon are passed over without ending the parse. The
  // later "A: 3" is reached but doesn't replace the 1, and the space after each colon isn't part
  // of the value.
  r->ParseResponseHeaders("A: 1\r\nB: 2\r\n\r\nno colon here\r\nA: 3\r\n");
  // Null headers are accepted and leave the map as it is.
  r->ParseResponseHeaders(nullptr);
  EXPECT_EQ(DsMap_Get(r->mapIndex)->Size(), 2);
  EXPECT_EQ(Entries(r->mapIndex), "A=1;B=2;");
}

TEST_F(AsyncRequestList, RequestsQueuedByAnEventWaitForTheNextStage) {
  // A handler that answers every event with another one must not hold the stage forever.
  g_onEvent = [](int32_t) { CreateAsyncEventRequest(TypeMap("again"), 70); };
  CreateAsyncEventRequest(TypeMap("first"), 70);
  AsyncRequestList_RunStage(kHooks);
  EXPECT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(AsyncRequestList_Count(), 1);
  AsyncRequestList_RunStage(kHooks);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[1].entries, "type=again;");
}

TEST_F(AsyncRequestList, HeadLinkedRequestsComeFirstAndInactiveOnesWait) {
  // The process operation hands its event map back through the pointer and returns the event's
  // kind. The stage then owns that map: the last check finds none left.
  auto kind72 = [](HTTP_REQ_CONTEXT*, void*, int32_t* map) {
    *map = DsMap_CreateWithPairs(1, "type", 0.0, "head");
    return 72;
  };
  CreateAsyncEventRequest(TypeMap("tail"), 70);
  // Passing false links the request at the head, so it is raised before the "tail" request
  // although it was created later.
  HTTP_REQ_CONTEXT* head =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(false, nullptr, 0, kind72, nullptr, nullptr);
  head->status = kAsyncStatusComplete;
  HTTP_REQ_CONTEXT* idle =
      AsyncRequest_New<HTTP_REQ_CONTEXT>(true, nullptr, 0, kind72, nullptr, nullptr);
  idle->status = kAsyncStatusComplete;
  // Being complete isn't enough: while active is 0 the stage leaves the request in the list, and
  // it is raised once the flag is set again.
  idle->active = 0;
  AsyncRequestList_RunStage(kHooks);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0].entries, "type=head;");
  EXPECT_EQ(g_raised[1].entries, "type=tail;");
  EXPECT_EQ(AsyncRequestList_Count(), 1);
  idle->active = 1;
  AsyncRequestList_RunStage(kHooks);
  EXPECT_EQ(g_raised.size(), 3u);
  EXPECT_EQ(MapCount(), 0);
}

TEST_F(AsyncRequestList, AMapMadeByTheHandlerInTheEventsSlotSurvives) {
  static int32_t kept = -1;
  g_onEvent = [](int32_t) {
    // After this the handle belongs to the handler's new map. A stage that destroyed by handle
    // number alone once the event returned would delete that map instead.
    DsMap_DestroyHandle(g_asyncLoad);
    kept = TypeMap("mine");  // takes the freed slot
  };
  const int32_t map = TypeMap("event");
  CreateAsyncEventRequest(map, 70);
  AsyncRequestList_RunStage(kHooks);
  // Without the same handle being reused, the check after this would prove nothing.
  ASSERT_EQ(kept, map);
  EXPECT_EQ(Entries(kept), "type=mine;");
  // No request owns this map, so neither the stage nor clearing the list would free it.
  DsMap_DestroyHandle(kept);
}

TEST_F(AsyncRequestList, AMapReplacedBeforeTheStageIsNeitherHandedOutNorDestroyed) {
  const int32_t map = TypeMap("queued");
  CreateAsyncEventRequest(map, 70);
  // The request still stores this handle, which now names nothing and is about to name another
  // map.
  DsMap_DestroyHandle(map);
  const int32_t other = TypeMap("someone else's");
  ASSERT_EQ(other, map);  // the freed slot is reused
  AsyncRequestList_RunStage(kHooks);
  ASSERT_EQ(g_raised.size(), 1u);
  // The event is still raised, but with async_load at -1, so the handler can't read or change a
  // map that isn't its own.
  EXPECT_EQ(g_raised[0].map, -1);
  EXPECT_EQ(Entries(other), "type=someone else's;");
  DsMap_DestroyHandle(other);
}

TEST_F(AsyncRequestList, TheMapOfTheEventBeingRaisedCountsAsHeld) {
  static bool heldInEvent = false;
  // Asked from inside the event, when the stage is already working on the request. The map has to
  // count as held from queueing until the event is over, not only while it waits.
  g_onEvent = [](int32_t) { heldInEvent = AsyncRequestList_HoldsEventMap(g_asyncLoad); };
  const int32_t map = TypeMap("x");
  EXPECT_FALSE(AsyncRequestList_HoldsEventMap(map));
  CreateAsyncEventRequest(map, 70);
  EXPECT_TRUE(AsyncRequestList_HoldsEventMap(map));
  AsyncRequestList_RunStage(kHooks);
  EXPECT_TRUE(heldInEvent);
  EXPECT_FALSE(AsyncRequestList_HoldsEventMap(map));
}

TEST_F(AsyncRequestList, ClearingTheListFreesWhatItsRequestsOwn) {
  const int32_t buffer = BufferTable_Add(std::make_unique<IBuffer>(1));
  CreateAsyncEventRequestWithBuffer(TypeMap("x"), buffer, 68);
  CreateAsyncEventRequest(TypeMap("y"), 70);
  // Adds a request with a data block and a map of its own, so clearing is tried on a request
  // without an event map too.
  AsyncRequest_New<HTTP_REQ_CONTEXT>(false, nullptr, 8, nullptr, nullptr, nullptr);
  // Handle 0 is the map of "x", the first one made in this test.
  EXPECT_TRUE(AsyncRequestList_HoldsEventMap(0));
  AsyncRequestList_Clear();
  EXPECT_EQ(AsyncRequestList_Count(), 0);
  EXPECT_EQ(MapCount(), 0);
  EXPECT_EQ(BufferTable_Get(buffer), nullptr);
  EXPECT_FALSE(AsyncRequestList_HoldsEventMap(0));
  AsyncRequestList_RunStage(kHooks);
  // Nothing has been recorded since SetUp, so clearing dropped the requests without raising their
  // events.
  EXPECT_EQ(g_raised.size(), 0u);
}

}  // namespace

}  // namespace async_request_list_test
