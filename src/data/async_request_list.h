// The asynchronous request list: serial ids, and the completed event requests that the update's
// asynchronous stage turns into asynchronous Other events. Every request takes the next number of
// one counter that starts at 0 and is never reset. Only the generic event request exists yet (a
// map, an event kind and a buffer); the list keeps them in creation order, so two requests made in
// one frame raise their events in that order. The list and the counter are guarded by the lock
// "HttpMutex", made on first use.
#pragma once

#include <cstdint>

// One completed event request: the ds_map handed to the event in async_load (-1 none), the
// event's kind (the Other subtype, 60 and up) and a buffer to delete after it (-1 none).
struct AsyncEventRecord {
  int32_t map = -1;
  int32_t kind = 0;
  int32_t buffer = -1;
};

// The id the list will give its next request (under "HttpMutex").
uint32_t AsyncRequestList_NextId();
// Queues a completed event request for 'map' and 'kind' at the tail of the list and returns its
// id. The map belongs to the list from here on: the stage destroys it after the event.
uint32_t CreateAsyncEventRequest(int32_t map, int32_t kind);
// Takes the request at the head of the list into '*record'; false when the list is empty.
bool AsyncRequestList_TakeNext(AsyncEventRecord* record);
// Requests waiting for the next stage.
int32_t AsyncRequestList_Count();
// Drops every waiting request without raising it; each request's map is destroyed.
void AsyncRequestList_Clear();
