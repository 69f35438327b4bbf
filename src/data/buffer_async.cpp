// Asynchronous buffer save and load groups: the open group and its pending items, the request
// that takes them, the file work done at the asynchronous stage, and the Save-Load event's map.
#include "data/buffer_async.h"

#include <climits>
#include <cstring>
#include <memory>

#include "data/buffer_block_ops.h"
#include "data/buffer_table.h"
#include "data/ds_handles.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "vm/errors.h"

namespace {

constexpr int32_t kAsyncEventSaveLoad = 72;
constexpr size_t kPathBytes = 2048;

// The open group and the options scripts set. Kept options have no effect on this platform.
struct GroupState {
  std::optional<std::string> name;  // the open group, none when closed
  std::vector<BufferAsyncItem> saves;
  std::vector<BufferAsyncItem> loads;
  std::string subtitle;
  std::string slotTitle;
  bool showDialog = false;
  int32_t savePadIndex = 0;
  int32_t saveSlotSize = 0;
  int32_t outOfSpaceMessage = 0;
  int32_t accountIndex = -1;
  int32_t createBackup = 0;
};
GroupState g_group;

// Lowers the refCount a queued load raised, with the console line for each way it can go wrong.
void LowerRefCount(int32_t handle) {
  int32_t capacity = 0;
  Buffer_CountLive(&capacity);
  if (handle < 0 || handle >= capacity) {
    g_pRuntimeConsole->Output(
        "Attempting to dec buffer ref count on buffer with invalid index %d\n", handle);
    return;
  }
  IBuffer* b = BufferGet(handle);
  if (b == nullptr) {
    g_pRuntimeConsole->Output(
        "Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", handle);
    return;
  }
  if (--b->refCount < 0) {
    g_pRuntimeConsole->Output("Decrementing buffer ref count to less than zero\n");
    b->refCount = 0;
  }
}

void LowerRefCounts(const std::vector<BufferAsyncItem>& items) {
  for (const BufferAsyncItem& item : items) LowerRefCount(item.buffer);
}

// True for a name used as it is rather than inside the group's folder: a drive letter with a
// colon and separator, a leading separator, or the extended-length prefix.
bool IsAbsoluteName(const std::string& n) {
  if (n.size() <= 2) return false;
  const bool drive = ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) &&
                     n[1] == ':' && (n[2] == '\\' || n[2] == '/');
  return drive || n[0] == '\\' || n[0] == '/' || n.rfind("\\\\?\\", 0) == 0;
}

std::string ItemPath(const std::string& base, const std::string& name) {
  if (IsAbsoluteName(name) || base.empty()) return name;
  return base + "/" + name;
}

bool HoldsNul(const std::string& name) { return name.find('\0') != std::string::npos; }

struct BlockFree {
  void operator()(uint8_t* p) const { MemoryManager::Free(p); }
};

void SaveItems(ASYNC_SAVE_LOAD_REQ_CONTEXT* r) {
  char base[kPathBytes];
  SandboxPathForWrite(base, sizeof base, r->groupName.c_str());
  for (const BufferAsyncItem& item : r->items) {
    const std::string path = ItemPath(base, item.name);
    if (HoldsNul(item.name) ||
        !SaveWholeFile(path.c_str(), item.bytes.data(), item.bytes.size())) {
      r->result = 0;
    }
  }
}

// A load that finds no file, or whose bytes can't be placed in the buffer, fails the request.
void LoadItems(ASYNC_SAVE_LOAD_REQ_CONTEXT* r) {
  for (const BufferAsyncItem& item : r->items) {
    if (HoldsNul(item.name)) {
      r->result = 0;
      continue;
    }
    size_t size = 0;
    std::unique_ptr<uint8_t, BlockFree> block(
        LoadFileForReading(ItemPath(r->groupName, item.name).c_str(), &size));
    if (block == nullptr) block.reset(LoadFileForReading(item.name.c_str(), &size));
    IBuffer* buffer = BufferGet(item.buffer);
    if (block == nullptr || buffer == nullptr || size > static_cast<size_t>(INT32_MAX)) {
      r->result = 0;
      continue;
    }
    const int32_t length = static_cast<int32_t>(size);
    if (length > 0 && BufferCopyInto(buffer, block.get(), length, 0, item.size, item.offset, true,
                                     false, false) < 0) {
      r->result = 0;
    }
  }
}

// The worker, run by the stage before it looks at the status: the files are done on the main
// thread, at the first stage after the request was made.
void PollRequest(HTTP_REQ_CONTEXT* request) {
  auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
  if (r->status == kAsyncStatusComplete) return;
  if (r->isSave != 0) {
    SaveItems(r);
  } else {
    LoadItems(r);
  }
  r->status = kAsyncStatusComplete;
}

int32_t ProcessRequest(HTTP_REQ_CONTEXT* request, void*, int32_t* mapOut) {
  auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
  if (r->holdsRefs) {
    LowerRefCounts(r->items);
    r->holdsRefs = false;
  }
  *mapOut = DsMap_CreateWithPairs(3, "id", static_cast<double>(r->id), nullptr, "status",
                                  static_cast<double>(r->result), nullptr, "error",
                                  static_cast<double>(r->error), nullptr);
  return kAsyncEventSaveLoad;
}

// A load group of several files may not mix the game's shipped files with saved ones: false
// when one of them is a shipped file.
bool CheckLoadSources(const std::vector<BufferAsyncItem>& items) {
  const int32_t count = static_cast<int32_t>(items.size());
  int32_t bundled = 0;
  if (count > 1) {
    for (const BufferAsyncItem& item : items) {
      g_pRuntimeConsole->Output("LOAD: checking file %s\n", item.name.c_str());
      if (FileExistsRead(item.name.c_str())) {
        bundled = 1;
        break;
      }
    }
  }
  g_pRuntimeConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, bundled);
  return bundled == 0;
}

// Makes the request for 'items' (taken over) and returns its id. A refused load group lowers
// the refCounts its loads raised before it reports, so those buffers can be deleted again.
int32_t CreateRequest(std::vector<BufferAsyncItem> items, const std::string& group, bool isSave,
                      bool fromGroup) {
  g_group.saves.clear();
  g_group.loads.clear();
  if (!isSave && !CheckLoadSources(items)) {
    LowerRefCounts(items);
    ReportError("Do not mix buffer loads from bundle and savedata in one group.");
    return -1;
  }
  auto* r = AsyncRequest_New<ASYNC_SAVE_LOAD_REQ_CONTEXT>(false);
  r->items = std::move(items);
  r->groupName = group;
  r->isSave = isSave ? 1 : 0;
  r->holdsRefs = !isSave;
  r->fromGroup = fromGroup ? 1 : 0;
  r->poll = PollRequest;
  return static_cast<int32_t>(r->id);
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT()
    : HTTP_REQ_CONTEXT(nullptr, 0, ProcessRequest, nullptr, nullptr) {}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
  if (holdsRefs) LowerRefCounts(items);
}

bool BufferAsync_GroupBegin(const char* name) {
  if (g_group.name.has_value()) {
    ReportError("only one buffer group at a time");
    return false;
  }
  if (name == nullptr || strpbrk(name, " \t\r\n\\/") != nullptr) {
    ReportError("Group name should not contain whitespace or slash characters.");
    return false;
  }
  g_group.name = name;
  return true;
}

int32_t BufferAsync_GroupEnd() {
  if (!g_group.name.has_value()) {
    ReportError("no matching buffer_group_begin");
    return -1;
  }
  const bool isSave = g_group.loads.empty();
  std::vector<BufferAsyncItem> items = isSave ? std::move(g_group.saves) : std::move(g_group.loads);
  if (items.empty()) {
    ReportError("no content in group to save");
    return -1;  // the group stays open
  }
  // The group closes before the request is made, since a refused request reports (and a
  // report leaves the built-in at once).
  const std::string name = std::move(*g_group.name);
  g_group.accountIndex = -1;
  g_group.name.reset();
  return CreateRequest(std::move(items), name, isSave, true);
}

int32_t BufferAsync_GroupOption(const char* option, const char* text, double value) {
  const std::string o = option != nullptr ? option : "";
  const auto asInt = static_cast<int32_t>(value);
  if (o == "subtitle") {
    g_group.subtitle = text != nullptr ? text : "";
    return 1;
  }
  if (o == "slottitle") {
    g_group.slotTitle = text != nullptr ? text : "";
    return 1;
  }
  if (o == "showdialog") {
    g_group.showDialog = value >= 0.5;
    return 1;
  }
  if (o == "temprloc") {
    if (text != nullptr) PathList_Add(&g_WritePathList, text, true);
  } else if (o == "savepadindex") {
    g_group.savePadIndex = asInt;
  } else if (o == "saveslotsize") {
    g_group.saveSlotSize = asInt;
  } else if (o == "vita_outofspace_msg") {
    g_group.outOfSpaceMessage = asInt;
  } else if (o == "accountindex") {
    g_group.accountIndex = asInt;
  } else if (o == "ps_create_backup") {
    g_group.createBackup = asInt;
  } else {
    g_pRuntimeConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n",
                              o.c_str());
  }
  return 0;
}

// The range is checked against the buffer's block before any byte is copied: a range outside
// it is refused, never read past the block.
int32_t BufferAsync_Save(int32_t buffer, const std::string& name, int32_t offset, int32_t size) {
  if (g_group.name.has_value() && !g_group.loads.empty()) {
    ReportError("mixing async save and loads in the same group");
    return -1;
  }
  const IBuffer* b = BufferGet(buffer);
  if (b == nullptr) {
    ReportError("Illegal Buffer Index %d", buffer);
    return -1;
  }
  if (offset < 0 || size < 0 || int64_t{offset} + size > b->size) {
    ReportError("buffer_save_async: offset %d and size %d lie outside buffer %d of %d bytes",
                offset, size, buffer, b->size);
    return -1;
  }
  BufferAsyncItem item{
      .buffer = buffer, .name = name, .bytes = {}, .size = size, .offset = offset};
  if (size > 0) item.bytes.assign(b->data + offset, b->data + offset + size);
  if (g_group.name.has_value()) {
    g_group.saves.push_back(std::move(item));
    return -1;
  }
  std::vector<BufferAsyncItem> items;
  items.push_back(std::move(item));
  return CreateRequest(std::move(items), "default", true, false);
}

int32_t BufferAsync_Load(int32_t buffer, const std::string& name, int32_t offset, int32_t size) {
  if (g_group.name.has_value() && !g_group.saves.empty()) {
    ReportError("mixing async save and loads in the same group");
    return -1;
  }
  IBuffer* b = BufferGet(buffer);
  if (b == nullptr) {
    ReportError("Illegal Buffer Index %d", buffer);
    return -1;
  }
  ++b->refCount;
  BufferAsyncItem item{
      .buffer = buffer, .name = name, .bytes = {}, .size = size, .offset = offset};
  if (g_group.name.has_value()) {
    g_group.loads.push_back(std::move(item));
    return -1;
  }
  std::vector<BufferAsyncItem> items;
  items.push_back(std::move(item));
  return CreateRequest(std::move(items), "default", false, false);
}

void BufferAsync_Reset() {
  LowerRefCounts(g_group.loads);
  g_group = GroupState{};
}

bool BufferAsync_GroupOpen() { return g_group.name.has_value(); }
