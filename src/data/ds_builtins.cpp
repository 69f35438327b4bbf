// The container built-ins: each handler reads its arguments, checks the handle (a bad one is
// reported with "Data structure with index does not exist." and changes nothing), runs one
// engine operation and puts the outcome into its result. Map handlers, list create and clear and
// ds_exists hold DsMutex, because other threads build event maps while scripts run. Values read
// back by the find built-ins lose their nesting marks; other copies keep the kind word as stored.
#include "data/ds_builtins.h"

#include <iterator>
#include <memory>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "platform/console.h"
#include "value/array.h"
#include "value/instance.h"
#include "value/value_compare.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/builtin_in_place.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/release_mode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kNoSuchContainer = "Data structure with index does not exist.";
// The top four bits of a kind word: the nesting marks and the two bits beside them.
constexpr uint32_t kDsTopFourBits = 0xF0000000u;

// ---- Shared steps ----

// The container named by argument 'index', or null after reporting the bad handle.
template <class T>
T* CheckedArg(DsSlotTable<T>& table, int32_t argc, const RValue* args, int32_t index) {
  T* container = table.Get(ArgGetInt32(argc, args, index));
  if (container == nullptr) [[unlikely]] {
    ReportErrorText(kNoSuchContainer);
  }
  return container;
}

// Real 1 or 0.
void SetFlag(RValue& result, bool on) { RValue_SetReal(&result, on ? 1.0 : 0.0); }
// A bool value (kind 13, payload 1 or 0).
// The result becomes a copy of 'value' with its kind word as stored.
void CopyOut(RValue& result, const RValue* value) { RValue_Assign(&result, value); }
// The result becomes a copy of 'value' without nesting marks (the low 24 bits of the kind word).
void CopyOutUnmarked(RValue& result, const RValue* value) {
  RValue_Assign(&result, value);
  result.kind &= kKindMask;
}
// A copy of 'value', or undefined when there is none.
void CopyOutOrUndefined(RValue& result, const RValue* value) {
  if (value != nullptr) CopyOut(result, value);
}

// ---- The twins shared by stacks, queues, priority queues (and grids where they agree) ----

template <class T>
struct DsKind;
template <>
struct DsKind<CDS_Stack> {
  static DsSlotTable<CDS_Stack>& Table() { return g_DsStacks; }
  static int32_t Create() { return DsStack_Create(); }
  static void Destroy(int32_t h) { DsStack_DestroyHandle(h); }
};
template <>
struct DsKind<CDS_Queue> {
  static DsSlotTable<CDS_Queue>& Table() { return g_DsQueues; }
  static int32_t Create() { return DsQueue_Create(); }
  static void Destroy(int32_t h) { DsQueue_DestroyHandle(h); }
};
template <>
struct DsKind<CDS_Priority> {
  static DsSlotTable<CDS_Priority>& Table() { return g_DsPriorities; }
  static int32_t Create() { return DsPriority_Create(); }
  static void Destroy(int32_t h) { DsPriority_DestroyHandle(h); }
};
template <>
struct DsKind<CDS_List> {
  static DsSlotTable<CDS_List>& Table() { return g_DsLists; }
};
template <>
struct DsKind<CDS_Grid> {
  static DsSlotTable<CDS_Grid>& Table() { return g_DsGrids; }
  static void Destroy(int32_t h) { DsGrid_DestroyHandle(h); }
};

template <class T>
void F_DsCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, DsKind<T>::Create());
}

// A free slot is a bad handle here (lists and maps accept it silently).
template <class T>
void F_DsDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  if (DsKind<T>::Table().Get(h) == nullptr) {
    ReportErrorText(kNoSuchContainer);
    return;
  }
  DsKind<T>::Destroy(h);
}

template <class T>
void F_DsClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (T* c = CheckedArg(DsKind<T>::Table(), argc, args, 0)) c->Clear();
}

// (destination, source): both handles checked, the destination first.
template <class T>
void F_DsCopy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  T* destination = CheckedArg(DsKind<T>::Table(), argc, args, 0);
  if (destination == nullptr) return;
  const T* source = CheckedArg(DsKind<T>::Table(), argc, args, 1);
  if (source == nullptr) return;
  destination->Copy(source);
}

template <class T>
void F_DsSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const T* c = CheckedArg(DsKind<T>::Table(), argc, args, 0)) {
    RValue_SetReal(&result, c->Size());
  }
}

template <class T>
void F_DsEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const T* c = CheckedArg(DsKind<T>::Table(), argc, args, 0)) SetFlag(result, c->Empty());
}

// The container's text form as the result.
template <class T>
void F_DsWrite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const T* c = CheckedArg(DsKind<T>::Table(), argc, args, 0)) {
    RValueSetString(&result, c->WriteToString().c_str());
  }
}

// (container, text[, legacy]): the legacy layout only when a third argument above 0 is given.
template <class T>
void F_DsRead(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  T* c = CheckedArg(DsKind<T>::Table(), argc, args, 0);
  if (c == nullptr) return;
  const bool legacy = argc >= 3 && ArgGetReal(argc, args, 2) > 0;
  c->ReadFromString(ArgGetString(argc, args, 1), legacy);
}

// ---- General ----

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Ds_SetPrecision(ArgGetReal(argc, args, 0));
}

// (index, kind): never reports.
void F_DsExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  const int32_t kind = ArgGetInt32(argc, args, 1);
  DsMutexHold hold;
  bool live = false;
  switch (kind) {
    case kDsKindMap: live = g_DsMaps.Get(h) != nullptr; break;
    case kDsKindList: live = g_DsLists.Get(h) != nullptr; break;
    case kDsKindStack: live = g_DsStacks.Get(h) != nullptr; break;
    case kDsKindQueue: live = g_DsQueues.Get(h) != nullptr; break;
    case kDsKindGrid: live = g_DsGrids.Get(h) != nullptr; break;
    case kDsKindPriority: live = g_DsPriorities.Get(h) != nullptr; break;
    default: break;
  }
  SetFlag(result, live);
}

// ---- Stack ----

// (stack, value, value...): fewer than two arguments is reported as a bad handle.
void F_DsStackPush(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 2) {
    ReportErrorText(kNoSuchContainer);
    return;
  }
  CDS_Stack* stack = CheckedArg(g_DsStacks, argc, args, 0);
  if (stack == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) stack->Push(&args[i]);
}

void F_DsStackPop(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Stack* stack = CheckedArg(g_DsStacks, argc, args, 0)) stack->Pop(&result);
}

void F_DsStackTop(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Stack* stack = CheckedArg(g_DsStacks, argc, args, 0)) {
    CopyOutOrUndefined(result, stack->Top());
  }
}

// ---- Queue ----

// (queue, value, value...): with the queue alone it does nothing and reports nothing.
void F_DsQueueEnqueue(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_Queue* queue = CheckedArg(g_DsQueues, argc, args, 0);
  if (queue == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

void F_DsQueueDequeue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Queue* queue = CheckedArg(g_DsQueues, argc, args, 0)) queue->Dequeue(&result);
}

void F_DsQueueHead(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Queue* queue = CheckedArg(g_DsQueues, argc, args, 0)) {
    CopyOutOrUndefined(result, queue->Head());
  }
}

void F_DsQueueTail(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Queue* queue = CheckedArg(g_DsQueues, argc, args, 0)) {
    CopyOutOrUndefined(result, queue->Tail());
  }
}

// ---- Priority queue ----

void F_DsPriorityAdd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    q->Add(ArgGet(argc, args, 1), ArgGet(argc, args, 2));
  }
}

void F_DsPriorityChangePriority(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    q->ChangePriority(ArgGet(argc, args, 1), ArgGet(argc, args, 2));
  }
}

void F_DsPriorityFindPriority(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    CopyOutOrUndefined(result, q->FindPriority(ArgGet(argc, args, 1)));
  }
}

void F_DsPriorityDeleteValue(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    q->DeleteValue(ArgGet(argc, args, 1));
  }
}

void F_DsPriorityDeleteMin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) q->DeleteMin(&result);
}

void F_DsPriorityDeleteMax(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) q->DeleteMax(&result);
}

void F_DsPriorityFindMin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    CopyOutOrUndefined(result, q->FindMin());
  }
}

void F_DsPriorityFindMax(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0)) {
    CopyOutOrUndefined(result, q->FindMax());
  }
}

// (queue, text[, legacy]): the flag is read as a bool when exactly three arguments are given.
void F_DsPriorityRead(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_Priority* q = CheckedArg(g_DsPriorities, argc, args, 0);
  if (q == nullptr) return;
  const bool legacy = argc == 3 && ArgGetBool(argc, args, 2);
  q->ReadFromString(ArgGetString(argc, args, 1), legacy);
}

// ---- List ----

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, DsListCreate());
}

// An index outside the table is reported; a free slot is accepted silently.
void F_DsListDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  if (h < 0 || h >= g_DsLists.used) {
    ReportErrorText(kNoSuchContainer);
    return;
  }
  DsList_DestroyHandle(h);
}

void F_DsListClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) list->Clear();
}

void F_DsListCopy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_List* destination = CheckedArg(g_DsLists, argc, args, 0);
  if (destination == nullptr) return;
  const CDS_List* source = CheckedArg(g_DsLists, argc, args, 1);
  if (source == nullptr) return;
  destination->Copy(source);
}

// Real 0 on a bad handle.
void F_DsListSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (const CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    RValue_SetReal(&result, list->Size());
  }
}

void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) SetFlag(result, list->IsEmpty());
}

// (list, value, value...): fewer than two arguments is reported as a bad handle.
void F_DsListAdd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 2) {
    ReportErrorText(kNoSuchContainer);
    return;
  }
  CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  for (int32_t i = 1; i < argc; ++i) list->Add(&args[i]);
}

void F_DsListInsert(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    list->Insert(ArgGetInt32(argc, args, 1), ArgGet(argc, args, 2));
  }
}

void F_DsListReplace(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    list->Replace(ArgGetInt32(argc, args, 1), ArgGet(argc, args, 2));
  }
}

void F_DsListDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    list->Delete(ArgGetInt32(argc, args, 1));
  }
}

void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    RValue_SetReal(&result, list->FindIndex(ArgGet(argc, args, 1)));
  }
}

void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  if (const RValue* item = list->GetItem(ArgGetInt32(argc, args, 1))) CopyOutUnmarked(result, item);
}

// Whether the item at (list, position) carries 'mark'; undefined past the end.
template <uint32_t kMark>
void F_DsListIsMarked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  if (const RValue* item = list->GetItem(ArgGetInt32(argc, args, 1))) {
    RValue_SetBool(&result, (item->kind & kMark) != 0);
  }
}

// Marks the item at (list, position); real -1 when there is no such item.
template <uint32_t kMark>
void F_DsListMarkAs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  RValue* item = list->GetItem(ArgGetInt32(argc, args, 1));
  if (item == nullptr) return;
  item->kind |= kMark;
  CopyOutUnmarked(result, item);
}

void F_DsListSort(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) list->Sort(ArgGetBool(argc, args, 1));
}

void F_DsListShuffle(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) list->Shuffle();
}

// (list, text[, legacy]): without a text nothing is read.
void F_DsListRead(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 2) {
    CheckedArg(g_DsLists, argc, args, 0);
    return;
  }
  F_DsRead<CDS_List>(result, self, other, argc, args);
}

// (list, position, value): a negative position is refused with a console line.
void F_DsListSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  const int32_t position = ArgGetInt32(argc, args, 1);
  if (position < 0) {
    g_pOutputConsole->Output("LIST %d index is negative (%d)\n", h, position);
    return;
  }
  list->Set(position, ArgGet(argc, args, 2));
}

// The result receives the item's previous value.
void F_DsListSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_List* list = CheckedArg(g_DsLists, argc, args, 0)) {
    list->Set(ArgGetInt32(argc, args, 1), ArgGet(argc, args, 2), &result);
  }
}

// The result is a copy of the value stored.
void F_DsListSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_List* list = CheckedArg(g_DsLists, argc, args, 0);
  if (list == nullptr) return;
  const int32_t position = ArgGetInt32(argc, args, 1);
  list->Set(position, ArgGet(argc, args, 2));
  CopyOutOrUndefined(result, list->GetItem(position));
}

// ---- Map (every handler holds DsMutex from before its handle check) ----

// ([buckets]): a map with 256 buckets, or with the given count (clamped by the map to 1 .. its
// largest bucket count, so a zero, negative or huge count cannot size the table).
void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t buckets = argc >= 1 ? ArgGetInt32(argc, args, 0) : kDsMapDefaultBuckets;
  auto map = std::make_unique<CDS_Map>(buckets);
  RValue_SetReal(&result, DsMapPool_Store(map.release()));
}

// An index outside the table is reported; a free slot is accepted silently.
void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMap_Destroy(ArgGetInt32(argc, args, 0));
}

void F_DsMapClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) map->Clear();
}

void F_DsMapCopy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  CDS_Map* destination = CheckedArg(g_DsMaps, argc, args, 0);
  if (destination == nullptr) return;
  const CDS_Map* source = CheckedArg(g_DsMaps, argc, args, 1);
  if (source == nullptr) return;
  destination->Copy(source);
}

void F_DsMapSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    RValue_SetReal(&result, map->Size());
  }
}

void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) SetFlag(result, map->IsEmpty());
}

void F_DsMapExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    SetFlag(result, map->Exists(ArgGet(argc, args, 1)));
  }
}

// Real 1 when the key was absent and the pair was added; an existing key is left unchanged.
void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  DsMutexHold hold;
  CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  if (map->Add(ArgGet(argc, args, 1), ArgGet(argc, args, 2))) RValue_SetReal(&result, 1.0);
}

void F_DsMapSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    map->Set(ArgGet(argc, args, 1), ArgGet(argc, args, 2));
  }
}

// The result is the value argument, taken before the handle check.
void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CopyOut(result, ArgGet(argc, args, 2));
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    map->Set(ArgGet(argc, args, 1), ArgGet(argc, args, 2));
  }
}

// The result receives the key's previous value (the new one when the key was absent).
void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    map->Set(ArgGet(argc, args, 1), ArgGet(argc, args, 2), &result);
  }
}

// Real 1 when the key was present and replaced, 0 when the pair was added.
void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  DsMutexHold hold;
  CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  if (map->Replace(ArgGet(argc, args, 1), ArgGet(argc, args, 2))) RValue_SetReal(&result, 1.0);
}

// Whether a value names a live container of the kind 'kMark' marks.
template <uint32_t kMark>
bool LiveMarkedTarget(int32_t h) {
  return kMark == kDsMarkMap ? g_DsMaps.Get(h) != nullptr : g_DsLists.Get(h) != nullptr;
}

// (map, key, handle): the handle must be a plain real naming a live list (map); it is added
// with the bare mark as its kind word. Real 1 when added.
template <uint32_t kMark>
void F_DsMapAddMarked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  DsMutexHold hold;
  CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  const RValue* handle = ArgGet(argc, args, 2);
  if (handle->kind != kKindReal || !LiveMarkedTarget<kMark>(RValueToInt32(handle))) {
    ReportErrorText(kMark == kDsMarkMap ? "Invalid map index for value"
                                        : "Invalid list index for value");
    return;
  }
  RValue marked = *handle;
  marked.kind = kMark;
  if (map->Add(ArgGet(argc, args, 1), &marked)) RValue_SetReal(&result, 1.0);
}

// (map, key, handle): the handle (any numeric kind) must name a live list (map), and a map not
// the target itself; the value keeps its kind with the top four bits replaced by the mark.
// Real 1 when the key was present and replaced.
template <uint32_t kMark>
void F_DsMapReplaceMarked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  DsMutexHold hold;
  const int32_t target = ArgGetInt32(argc, args, 0);
  CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  const int32_t h = ArgGetInt32(argc, args, 2);
  if (kMark == kDsMarkMap && h == target) {
    ReportErrorText("Unable to use same map for replace");
    return;
  }
  if (!LiveMarkedTarget<kMark>(h)) {
    ReportErrorText(kMark == kDsMarkMap ? "Invalid map index for value"
                                        : "Invalid list index for value");
    return;
  }
  RValue marked = *ArgGet(argc, args, 2);
  marked.kind = (marked.kind & ~kDsTopFourBits) | kMark;
  if (map->Replace(ArgGet(argc, args, 1), &marked)) RValue_SetReal(&result, 1.0);
}

void F_DsMapDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) map->Delete(ArgGet(argc, args, 1));
}

void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  if (const DsMapEntry* e = map->Find(ArgGet(argc, args, 1))) CopyOutUnmarked(result, &e->value);
}

// Whether the key's value carries 'kMark'; undefined when the key is absent.
template <uint32_t kMark>
void F_DsMapIsMarked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  if (const DsMapEntry* e = map->Find(ArgGet(argc, args, 1))) {
    RValue_SetBool(&result, (e->value.kind & kMark) != 0);
  }
}

// The key of an entry without marks, or undefined when there is none.
void KeyOut(RValue& result, const DsMapEntry* e) {
  if (e != nullptr) CopyOutUnmarked(result, &e->key);
}

void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) KeyOut(result, map->FindFirst());
}

void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) KeyOut(result, map->FindLast());
}

void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    KeyOut(result, map->FindNext(ArgGet(argc, args, 1)));
  }
}

void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    KeyOut(result, map->FindPrevious(ArgGet(argc, args, 1)));
  }
}

// (map[, array]): every key (or value) in iteration order, appended to the given array (the
// result is that array) or to a new one made on the first write (an empty map gives undefined).
// Values are written without nesting marks: a marked copy in an array would let a second
// container claim the nested container and destroy it under its owner.
template <bool kKeys>
void F_DsMapToArray(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0);
  if (map == nullptr) return;
  // The caller's array is filled in place: its owner is the current one meanwhile.
  struct OwnerRestore {
    int64_t saved = g_CurrentArrayOwner;
    ~OwnerRestore() { g_CurrentArrayOwner = saved; }
  } restore;
  int64_t index = 0;
  if (argc >= 2) {
    if (args[1].Kind() != kKindArray) {
      ReportError("expected array got %s\n", RValueKindName(&args[1]));
      return;
    }
    CopyOut(result, &args[1]);
    if (result.pArray != nullptr) {
      index = result.pArray->length;
      g_CurrentArrayOwner = result.pArray->owner;
    }
  }
  bool writing = true;  // a refused write (an immutable array) ends the walk's writes
  map->ForEachEntry([&](const DsMapEntry& e) {
    RValue item = kKeys ? e.key : e.value;
    item.kind &= kKindMask;
    if (writing) writing = ArraySetValue(&result, &item, self, index++);
  });
}

void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (const CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    RValueSetString(&result, map->WriteToString().c_str());
  }
}

// (map, text): a third argument is accepted and has no effect (the text tells its layout).
void F_DsMapRead(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DsMutexHold hold;
  if (CDS_Map* map = CheckedArg(g_DsMaps, argc, args, 0)) {
    map->ReadFromString(ArgGetString(argc, args, 1));
  }
}

// ---- Grid (no lock: grids are the main thread's alone) ----

void F_DsGridCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, DsGrid_Create(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1)));
}

void F_DsGridResize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    grid->Resize(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
  }
}

// Real 0 on a bad handle.
void F_DsGridWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (const CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    RValue_SetReal(&result, grid->Width());
  }
}

void F_DsGridHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (const CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    RValue_SetReal(&result, grid->Height());
  }
}

void F_DsGridClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) grid->Clear(ArgGet(argc, args, 1));
}

// The cell at arguments 1 and 2 of a checked grid, or null after printing the out-of-bounds line
// (its word is "writing" for reads too).
RValue* CheckedCell(int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0);
  if (grid == nullptr) return nullptr;
  const int32_t x = ArgGetInt32(argc, args, 1);
  const int32_t y = ArgGetInt32(argc, args, 2);
  RValue* cell = grid->Cell(x, y);
  if (cell == nullptr) {
    g_pOutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", h,
                             x, y, grid->Width(), grid->Height());
  }
  return cell;
}

// Stores argument 3 in a cell of grid argument 0: the grid's proxy is made first when the value
// is collectable, and holds the copy.
void StoreCell(int32_t argc, RValue* args, RValue* cell) {
  g_DsGrids.Get(ArgGetInt32(argc, args, 0))->Store(cell, ArgGet(argc, args, 3));
}

void F_DsGridSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue* cell = CheckedCell(argc, args);
  if (cell == nullptr) return;
  StoreCell(argc, args, cell);
  CopyOut(result, cell);
}

void F_DsGridSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue* cell = CheckedCell(argc, args);
  if (cell == nullptr) return;
  CopyOut(result, cell);
  StoreCell(argc, args, cell);
}

// (grid, x, y, value): one cell operation; outside the grid the engine prints its line.
template <int32_t kOp>
void F_DsGridOpCell(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    grid->OpCell(kOp, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1),
                 ArgGetInt32(argc, args, 2), ArgGet(argc, args, 3));
  }
}

// (grid, x1, y1, x2, y2, value).
template <int32_t kOp>
void F_DsGridOpRegion(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    grid->OpRegion(kOp, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2),
                   ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4), ArgGet(argc, args, 5));
  }
}

// (grid, x, y, radius, value), reals for the disk.
template <int32_t kOp>
void F_DsGridOpDisk(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    grid->OpDisk(kOp, ArgGetReal(argc, args, 1), ArgGetReal(argc, args, 2),
                 ArgGetReal(argc, args, 3), ArgGet(argc, args, 4));
  }
}

// (grid, source grid, x1, y1, x2, y2, x, y): both handles checked.
template <int32_t kOp>
void F_DsGridOpGridRegion(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0);
  if (grid == nullptr) return;
  const CDS_Grid* source = CheckedArg(g_DsGrids, argc, args, 1);
  if (source == nullptr) return;
  grid->OpGridRegion(kOp, source, ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3),
                     ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5),
                     ArgGetInt32(argc, args, 6), ArgGetInt32(argc, args, 7));
}

// A region statistic or search of CDS_Grid, as a member pointer.
using RegionQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*);

// GetMax and GetMin take the run-time check switch of the release mode: the mixed-kind warning
// is printed only while the checks are on.
void GetMaxChecked(CDS_Grid* g, RValue* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  g->GetMax(r, x1, y1, x2, y2, ReleaseMode_RunTimeChecks());
}
void GetMinChecked(CDS_Grid* g, RValue* r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  g->GetMin(r, x1, y1, x2, y2, ReleaseMode_RunTimeChecks());
}

// (grid, x1, y1, x2, y2): the statistic writes the result.
template <RegionQuery kQuery>
void F_DsGridRegionQuery(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    (grid->*kQuery)(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2),
                    ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4));
  }
}

template <void (*kQuery)(CDS_Grid*, RValue*, int32_t, int32_t, int32_t, int32_t)>
void F_DsGridRegionExtreme(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    kQuery(grid, &result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2),
           ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4));
  }
}

// (grid, x, y, radius), reals.
template <DiskQuery kQuery>
void F_DsGridDiskQuery(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    (grid->*kQuery)(&result, ArgGetReal(argc, args, 1), ArgGetReal(argc, args, 2),
                    ArgGetReal(argc, args, 3));
  }
}

void GetDiskMaxChecked(CDS_Grid* g, RValue* r, double x, double y, double radius) {
  g->GetDiskMax(r, x, y, radius, ReleaseMode_RunTimeChecks());
}
void GetDiskMinChecked(CDS_Grid* g, RValue* r, double x, double y, double radius) {
  g->GetDiskMin(r, x, y, radius, ReleaseMode_RunTimeChecks());
}

template <void (*kQuery)(CDS_Grid*, RValue*, double, double, double)>
void F_DsGridDiskExtreme(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    kQuery(grid, &result, ArgGetReal(argc, args, 1), ArgGetReal(argc, args, 2),
           ArgGetReal(argc, args, 3));
  }
}

// (grid, x1, y1, x2, y2, value).
template <RegionSearch kSearch>
void F_DsGridRegionSearch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    (grid->*kSearch)(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2),
                     ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4), ArgGet(argc, args, 5));
  }
}

// (grid, x, y, radius, value), reals for the disk.
template <DiskSearch kSearch>
void F_DsGridDiskSearch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    (grid->*kSearch)(&result, ArgGetReal(argc, args, 1), ArgGetReal(argc, args, 2),
                     ArgGetReal(argc, args, 3), ArgGet(argc, args, 4));
  }
}

void F_DsGridShuffle(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) grid->Shuffle();
}

// (grid, column, ascending).
void F_DsGridSort(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CDS_Grid* grid = CheckedArg(g_DsGrids, argc, args, 0)) {
    grid->SortByColumn(ArgGetInt32(argc, args, 1), ArgGetBool(argc, args, 2) ? 1 : -1);
  }
}

// ---- Direct map adders ----

// Adds (text key, value) under DsMutex; false for a null key or a bad map.
bool AddUnderTextKey(int32_t handle, const char* key, const RValue* value) {
  if (key == nullptr) return false;
  DsMutexHold hold;
  CDS_Map* map = g_DsMaps.Get(handle);
  if (map == nullptr) return false;
  ScopedRValue k;
  RValueSetString(k.get(), key);
  return map->Add(k.get(), value);
}

// ---- The group, in its fixed order ----

constexpr BuiltinDef kDataStructureBuiltins[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},

    {"ds_stack_create", F_DsCreate<CDS_Stack>, 0},
    {"ds_stack_destroy", F_DsDestroy<CDS_Stack>, 1},
    {"ds_stack_clear", F_DsClear<CDS_Stack>, 1},
    {"ds_stack_copy", F_DsCopy<CDS_Stack>, 2},
    {"ds_stack_size", F_DsSize<CDS_Stack>, 1},
    {"ds_stack_empty", F_DsEmpty<CDS_Stack>, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsWrite<CDS_Stack>, 1},
    {"ds_stack_read", F_DsRead<CDS_Stack>, 2},

    {"ds_queue_create", F_DsCreate<CDS_Queue>, 0},
    {"ds_queue_destroy", F_DsDestroy<CDS_Queue>, 1},
    {"ds_queue_clear", F_DsClear<CDS_Queue>, 1},
    {"ds_queue_copy", F_DsCopy<CDS_Queue>, 2},
    {"ds_queue_size", F_DsSize<CDS_Queue>, 1},
    {"ds_queue_empty", F_DsEmpty<CDS_Queue>, 1},
    {"ds_queue_write", F_DsWrite<CDS_Queue>, 1},
    {"ds_queue_read", F_DsRead<CDS_Queue>, 2},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},

    {"ds_priority_create", F_DsCreate<CDS_Priority>, 0},
    {"ds_priority_destroy", F_DsDestroy<CDS_Priority>, 1},
    {"ds_priority_clear", F_DsClear<CDS_Priority>, 1},
    {"ds_priority_copy", F_DsCopy<CDS_Priority>, 2},
    {"ds_priority_size", F_DsSize<CDS_Priority>, 1},
    {"ds_priority_empty", F_DsEmpty<CDS_Priority>, 1},
    {"ds_priority_write", F_DsWrite<CDS_Priority>, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},

    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_is_map", F_DsListIsMarked<kDsMarkMap>, 2},
    {"ds_list_is_list", F_DsListIsMarked<kDsMarkList>, 2},
    {"ds_list_mark_as_map", F_DsListMarkAs<kDsMarkMap>, 2},
    {"ds_list_mark_as_list", F_DsListMarkAs<kDsMarkList>, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsWrite<CDS_List>, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},

    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_add_list", F_DsMapAddMarked<kDsMarkList>, 3},
    {"ds_map_add_map", F_DsMapAddMarked<kDsMarkMap>, 3},
    {"ds_map_replace_list", F_DsMapReplaceMarked<kDsMarkList>, 3},
    {"ds_map_replace_map", F_DsMapReplaceMarked<kDsMarkMap>, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_is_map", F_DsMapIsMarked<kDsMarkMap>, 2},
    {"ds_map_is_list", F_DsMapIsMarked<kDsMarkList>, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_keys_to_array", F_DsMapToArray<true>, -1},
    {"ds_map_values_to_array", F_DsMapToArray<false>, -1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},

    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsDestroy<CDS_Grid>, 1},
    {"ds_grid_copy", F_DsCopy<CDS_Grid>, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridOpCell<kDsGridOpAdd>, 4},
    {"ds_grid_multiply", F_DsGridOpCell<kDsGridOpMultiply>, 4},
    {"ds_grid_set_region", F_DsGridOpRegion<kDsGridOpSet>, 6},
    {"ds_grid_add_region", F_DsGridOpRegion<kDsGridOpAdd>, 6},
    {"ds_grid_multiply_region", F_DsGridOpRegion<kDsGridOpMultiply>, 6},
    {"ds_grid_set_disk", F_DsGridOpDisk<kDsGridOpSet>, 5},
    {"ds_grid_add_disk", F_DsGridOpDisk<kDsGridOpAdd>, 5},
    {"ds_grid_multiply_disk", F_DsGridOpDisk<kDsGridOpMultiply>, 5},
    {"ds_grid_set_grid_region", F_DsGridOpGridRegion<kDsGridOpSet>, 8},
    {"ds_grid_add_grid_region", F_DsGridOpGridRegion<kDsGridOpAdd>, 8},
    {"ds_grid_multiply_grid_region", F_DsGridOpGridRegion<kDsGridOpMultiply>, 8},
    {"ds_grid_get_sum", F_DsGridRegionQuery<&CDS_Grid::GetSum>, 5},
    {"ds_grid_get_max", F_DsGridRegionExtreme<GetMaxChecked>, 5},
    {"ds_grid_get_min", F_DsGridRegionExtreme<GetMinChecked>, 5},
    {"ds_grid_get_mean", F_DsGridRegionQuery<&CDS_Grid::GetMean>, 5},
    {"ds_grid_get_disk_sum", F_DsGridDiskQuery<&CDS_Grid::GetDiskSum>, 4},
    {"ds_grid_get_disk_max", F_DsGridDiskExtreme<GetDiskMaxChecked>, 4},
    {"ds_grid_get_disk_min", F_DsGridDiskExtreme<GetDiskMinChecked>, 4},
    {"ds_grid_get_disk_mean", F_DsGridDiskQuery<&CDS_Grid::GetDiskMean>, 4},
    {"ds_grid_value_exists", F_DsGridRegionSearch<&CDS_Grid::ValueExists>, 6},
    {"ds_grid_value_x", F_DsGridRegionSearch<&CDS_Grid::ValueX>, 6},
    {"ds_grid_value_y", F_DsGridRegionSearch<&CDS_Grid::ValueY>, 6},
    {"ds_grid_value_disk_exists", F_DsGridDiskSearch<&CDS_Grid::ValueDiskExists>, 5},
    {"ds_grid_value_disk_x", F_DsGridDiskSearch<&CDS_Grid::ValueDiskX>, 5},
    {"ds_grid_value_disk_y", F_DsGridDiskSearch<&CDS_Grid::ValueDiskY>, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_sort", F_DsGridSort, 3},
    {"ds_grid_write", F_DsWrite<CDS_Grid>, 1},
    {"ds_grid_read", F_DsRead<CDS_Grid>, 2},
};

}  // namespace

// ---- Grid accessors ----

void F_DsGridGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const RValue* cell = CheckedCell(argc, args)) CopyOut(result, cell);
}

void F_DsGridSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (RValue* cell = CheckedCell(argc, args)) StoreCell(argc, args, cell);
}

void F_DsGridGetUnchecked(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_Grid* grid = g_DsGrids.Get(ArgGetInt32(argc, args, 0));
  if (grid == nullptr) return;
  if (const RValue* cell = grid->Cell(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2))) {
    CopyOut(result, cell);
  }
}

void F_DsGridSetUnchecked(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CDS_Grid* grid = g_DsGrids.Get(ArgGetInt32(argc, args, 0));
  if (grid == nullptr) return;
  if (RValue* cell = grid->Cell(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2))) {
    grid->Store(cell, ArgGet(argc, args, 3));
  }
}

void DsGrid_RegisterAccessors(bool checked) {
  CodeSetBuiltinHandler("ds_grid_get", checked ? F_DsGridGet : F_DsGridGetUnchecked);
  CodeSetBuiltinHandler("ds_grid_set", checked ? F_DsGridSet : F_DsGridSetUnchecked);
}

// ---- Registration and services ----

namespace {

// ---- In-place bodies ----
// The common case of the built-ins scripts call item by item in loops, run by the interpreter
// on the arguments where they lie (vm/builtin_in_place.h): plain handle and position numbers
// and a live container, then the engine operation the handler runs. A bad handle, a position
// the handler reports or prints, a key whose comparison could report, and any other argument
// kind go to the handler, so every error and message stays its own.

// A real (inside the int32 range) or an int32 argument as ArgGetInt32 reads it, with no report.
bool PlainInt32(const RValue& v, int32_t* out) {
  const uint32_t kind = v.Kind();
#if defined(__SSE2__)
  // The 64-bit truncation gives its minimum for NaN and for what lies outside its range, so one
  // comparison with its low half keeps exactly the reals inside the int32 range.
  const int64_t whole = _mm_cvttsd_si64(_mm_set_sd(v.val));
  if (kind == kKindReal && whole == static_cast<int32_t>(whole)) {
    *out = static_cast<int32_t>(whole);
    return true;
  }
#else
  if (kind == kKindReal && v.val > -2147483649.0 && v.val < 2147483648.0) {
    *out = static_cast<int32_t>(v.val);
    return true;
  }
#endif
  if (kind == kKindInt32) {
    *out = v.v32;
    return true;
  }
  return false;
}

// The container of kind T named by a plain handle argument, else null (the handler reports).
template <class T>
T* PlainHandle(DsSlotTable<T>& table, const RValue& v) {
  int32_t h;
  return PlainInt32(v, &h) ? table.Get(h) : nullptr;
}

// 'out' (holding nothing) becomes a copy of 'value' with the kind word bits 'keep': a plain
// value bit for bit, a counted one through RValue_Assign (its reference and write barrier).
void CopyInto(RValue* out, const RValue* value, uint32_t keep) {
  if (RValue_IsHoldingKind(value->kind)) [[unlikely]] {
    RValue_SetUndefined(out);
    RValue_Assign(out, value);
  } else {
    *out = *value;
  }
  out->kind &= keep;
}

// An item copied out, or undefined when there is none.
void CopyIntoOrUndefined(RValue* out, const RValue* value, uint32_t keep) {
  if (value != nullptr) {
    CopyInto(out, value, keep);
  } else {
    RValue_SetUndefined(out);
  }
}

bool DsListSizeInPlace(RValue* args, int32_t argc, RValue* out) {
  const CDS_List* list = argc == 1 ? PlainHandle(g_DsLists, args[0]) : nullptr;
  if (list == nullptr) return false;
  RValue_SetReal(out, list->Size());
  return true;
}

bool DsListFindValueInPlace(RValue* args, int32_t argc, RValue* out) {
  int32_t position;
  const CDS_List* list = argc == 2 ? PlainHandle(g_DsLists, args[0]) : nullptr;
  if (list == nullptr || !PlainInt32(args[1], &position)) return false;
  CopyIntoOrUndefined(out, list->GetItem(position), kKindMask);
  return true;
}

// (list, position, value) inside the list: positions past its end may report or print.
bool DsListSetInPlace(RValue* args, int32_t argc, RValue* out) {
  int32_t position;
  CDS_List* list = argc == 3 ? PlainHandle(g_DsLists, args[0]) : nullptr;
  if (list == nullptr || !PlainInt32(args[1], &position) || list->GetItem(position) == nullptr) {
    return false;
  }
  list->Set(position, &args[2]);
  RValue_SetUndefined(out);
  return true;
}

bool DsListReplaceInPlace(RValue* args, int32_t argc, RValue* out) {
  int32_t position;
  CDS_List* list = argc == 3 ? PlainHandle(g_DsLists, args[0]) : nullptr;
  if (list == nullptr || !PlainInt32(args[1], &position)) return false;
  list->Replace(position, &args[2]);
  RValue_SetUndefined(out);
  return true;
}

bool DsListAddInPlace(RValue* args, int32_t argc, RValue* out) {
  CDS_List* list = argc >= 2 ? PlainHandle(g_DsLists, args[0]) : nullptr;
  if (list == nullptr) return false;
  for (int32_t i = 1; i < argc; ++i) list->Add(&args[i]);
  RValue_SetUndefined(out);
  return true;
}

bool DsMapSizeInPlace(RValue* args, int32_t argc, RValue* out) {
  if (argc != 1) return false;
  DsMutexHold hold;
  const CDS_Map* map = PlainHandle(g_DsMaps, args[0]);
  if (map == nullptr) return false;
  RValue_SetReal(out, map->Size());
  return true;
}

// The entry of the key argument 1 in the map argument 0 (under DsMutex, which the caller holds)
// into '*entry'; false where the handler must run. An unset key reports when compared, and stored
// unset keys hash 0: a key of hash 0 is the handler's.
bool FindPlainKey(RValue* args, const DsMapEntry** entry) {
  const CDS_Map* map = PlainHandle(g_DsMaps, args[0]);
  if (map == nullptr) return false;
  const uint32_t hash = DsKeyHash(&args[1]);
  if (hash == 0) [[unlikely]] return false;
  *entry = map->FindHashed(&args[1], hash);
  return true;
}

// (map, key, value) under a number or text key (other kinds may be illegal keys).
bool DsMapSetInPlace(RValue* args, int32_t argc, RValue* out) {
  const uint32_t kind = argc == 3 ? args[1].Kind() : kKindUnset;
  if (kind != kKindReal && kind != kKindString && kind != kKindInt32 && kind != kKindInt64 &&
      kind != kKindBool) {
    return false;
  }
  DsMutexHold hold;
  CDS_Map* map = PlainHandle(g_DsMaps, args[0]);
  const uint32_t hash = DsKeyHash(&args[1]);
  if (map == nullptr || hash == 0) return false;
  map->SetHashed(&args[1], hash, &args[2]);
  RValue_SetUndefined(out);
  return true;
}

bool DsMapFindValueInPlace(RValue* args, int32_t argc, RValue* out) {
  if (argc != 2) return false;
  DsMutexHold hold;
  const DsMapEntry* e;
  if (!FindPlainKey(args, &e)) return false;
  CopyIntoOrUndefined(out, e != nullptr ? &e->value : nullptr, kKindMask);
  return true;
}

bool DsMapExistsInPlace(RValue* args, int32_t argc, RValue* out) {
  if (argc != 2) return false;
  DsMutexHold hold;
  const DsMapEntry* e;
  if (!FindPlainKey(args, &e)) return false;
  SetFlag(*out, e != nullptr);
  return true;
}

// The cell (x, y) of the grid argument 0 (the grid into '*grid'), else null (the handler
// prints or reports).
RValue* PlainCell(RValue* args, CDS_Grid** grid) {
  int32_t x;
  int32_t y;
  *grid = PlainHandle(g_DsGrids, args[0]);
  if (*grid == nullptr || !PlainInt32(args[1], &x) || !PlainInt32(args[2], &y)) return nullptr;
  return (*grid)->Cell(x, y);
}

bool DsGridGetInPlace(RValue* args, int32_t argc, RValue* out) {
  CDS_Grid* grid;
  const RValue* cell = argc == 3 ? PlainCell(args, &grid) : nullptr;
  if (cell == nullptr) return false;
  CopyInto(out, cell, ~0u);
  return true;
}

bool DsGridSetInPlace(RValue* args, int32_t argc, RValue* out) {
  CDS_Grid* grid;
  RValue* cell = argc == 4 ? PlainCell(args, &grid) : nullptr;
  if (cell == nullptr) return false;
  grid->Store(cell, &args[3]);
  RValue_SetUndefined(out);
  return true;
}

// The row of a body that changes its container: no call for a real, since a loop bound that
// gets no real runs the call again.
template <BuiltinInPlaceBody kBody>
constexpr BuiltinInPlaceRow ChangingRow(BuiltinHandler handler) {
  return {handler, VM_CallBuiltinInPlace<kBody>, VM_RunBuiltinInPlace<kBody>, kBody, nullptr};
}

const BuiltinInPlaceRow kInPlaceRows[] = {
    VM_ReadingInPlaceRow<DsListSizeInPlace>(F_DsListSize),
    VM_ReadingInPlaceRow<DsListFindValueInPlace>(F_DsListFindValue),
    ChangingRow<DsListSetInPlace>(F_DsListSet),
    ChangingRow<DsListReplaceInPlace>(F_DsListReplace),
    ChangingRow<DsListAddInPlace>(F_DsListAdd),
    VM_ReadingInPlaceRow<DsMapSizeInPlace>(F_DsMapSize),
    ChangingRow<DsMapSetInPlace>(F_DsMapSet),
    VM_ReadingInPlaceRow<DsMapFindValueInPlace>(F_DsMapFindValue),
    VM_ReadingInPlaceRow<DsMapExistsInPlace>(F_DsMapExists),
    VM_ReadingInPlaceRow<DsGridGetInPlace>(F_DsGridGet),
    VM_ReadingInPlaceRow<DsGridGetInPlace>(F_DsGridGetUnchecked),
    ChangingRow<DsGridSetInPlace>(F_DsGridSet),
    ChangingRow<DsGridSetInPlace>(F_DsGridSetUnchecked),
};

// The handlers called item by item in loops that, on plain arguments or lent strings, run no
// script code and change nothing but their container, which takes its own reference of a value
// it keeps under its own holder: they run direct (vm/builtin_in_place.h). A value copied out
// names the caller's holder to the write barrier, not the general call's null one, which at
// most keeps it alive longer. Create, destroy, clear, copy, read and write stay general.
const BuiltinHandler kDirectHandlers[] = {
    F_DsExists,
    F_DsStackPush, F_DsStackPop, F_DsStackTop,
    F_DsQueueEnqueue, F_DsQueueDequeue, F_DsQueueHead,
    F_DsListSize, F_DsListEmpty, F_DsListAdd, F_DsListInsert, F_DsListReplace, F_DsListDelete,
    F_DsListFindIndex, F_DsListFindValue, F_DsListSet, F_DsListSetPost, F_DsListSetPre,
    F_DsMapSize, F_DsMapEmpty, F_DsMapExists, F_DsMapAdd, F_DsMapSet, F_DsMapSetPre,
    F_DsMapSetPost, F_DsMapReplace, F_DsMapDelete, F_DsMapFindValue, F_DsMapFindFirst,
    F_DsMapFindLast, F_DsMapFindNext, F_DsMapFindPrevious,
    F_DsGridWidth, F_DsGridHeight, F_DsGridGet, F_DsGridSet, F_DsGridGetUnchecked,
    F_DsGridSetUnchecked,
};

}  // namespace

void RegisterDataStructureBuiltins() {
  CodeRegisterBuiltins(kDataStructureBuiltins, std::size(kDataStructureBuiltins));
  CodeMarkBuiltinsDirect(kDirectHandlers);
  CodeAddInPlaceRows(kInPlaceRows);
}

CDS_List* DsList_GetChecked(int32_t index) {
  CDS_List* list = g_DsLists.Get(index);
  if (list == nullptr) ReportErrorText(kNoSuchContainer);
  return list;
}

bool DsMapAddString(int32_t map, const char* key, const char* value) {
  ScopedRValue v;
  RValueSetString(v.get(), value != nullptr ? value : "");
  return AddUnderTextKey(map, key, v.get());
}

bool DsMapAddDouble(int32_t map, const char* key, double value) {
  RValue v;
  RValue_SetReal(&v, value);
  return AddUnderTextKey(map, key, &v);
}

bool DsMapAddInt64(int32_t map, const char* key, int64_t value) {
  RValue v;
  v.v64 = value;
  v.flags = 0;
  v.kind = kKindInt64;
  return AddUnderTextKey(map, key, &v);
}
