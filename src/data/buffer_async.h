// Asynchronous buffer saves and loads. Each buffer_save_async or buffer_load_async makes one item;
// items gathered between buffer_async_group_begin and buffer_async_group_end (or one item alone)
// become one request of the asynchronous request list, whose files are written or read at the
// next frame's asynchronous stage, and whose completion raises one Save-Load event (kind 72)
// with "id", "status" (1 when every file succeeded) and "error".
// Invariant: a buffer with a load pending has its refCount raised by one, from the call that
// queues the load until the request's event (or until the load is dropped), and never longer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/async_request_list.h"

// One pending save or load.
struct BufferAsyncItem {
  int32_t buffer = -1;
  std::string name;            // as the script gave it (a NUL inside makes the item fail)
  std::vector<uint8_t> bytes;  // a save's own copy of the bytes to write
  int32_t size = 0;
  int32_t offset = 0;  // a load's destination offset in the buffer
};

// The request of one group (or one ungrouped call).
class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
 public:
  ASYNC_SAVE_LOAD_REQ_CONTEXT();
  // Lowers the refCounts of loads whose event never ran (a list cleared at shut-down).
  ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

  std::vector<BufferAsyncItem> items;
  std::string groupName;
  uint8_t isSave = 0;
  int32_t result = 1;  // 0 once any file failed
  int32_t error = 0;
  uint8_t fromGroup = 0;
  bool holdsRefs = false;  // a load whose buffers' refCounts are still raised
};

// ---- What the built-ins call (buffer_async_builtins.cpp) ----

// Opens the group 'name'; false (after reporting) when one is open or the name holds whitespace
// or a slash.
bool BufferAsync_GroupBegin(const char* name);
// Closes the open group and queues its request: the request id, or -1 (after reporting).
int32_t BufferAsync_GroupEnd();
// Sets a group option; 1 for "subtitle", "slottitle" and "showdialog", else 0.
int32_t BufferAsync_GroupOption(const char* option, const char* text, double value);
// Queues a save of 'size' bytes of buffer 'buffer' from 'offset' into file 'name': -1 inside a
// group, else the id of the request made for it (-1 after reporting an error).
int32_t BufferAsync_Save(int32_t buffer, const std::string& name, int32_t offset, int32_t size);
// Queues a load of file 'name' into buffer 'buffer' at 'offset' ('size' bytes at most, negative
// for the whole file); results as for a save.
int32_t BufferAsync_Load(int32_t buffer, const std::string& name, int32_t offset, int32_t size);
// Closes any open group and drops its pending items, lowering what they raised (shut-down).
void BufferAsync_Reset();
// Whether a group is open (tests).
bool BufferAsync_GroupOpen();
