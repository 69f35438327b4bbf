// The asynchronous request list's serial ids. Every request the list makes takes the next number
// of one counter that starts at 0 and is never reset, and built-ins that start a request answer
// its id. No producer of requests exists yet, so only the counter is here and it stays at 0.
// The counter is guarded by the lock "HttpMutex", made on first use.
#pragma once

#include <cstdint>

// The id the list will give its next request (under "HttpMutex").
uint32_t AsyncRequestList_NextId();
