// Timelines and the timeline table. Moments live in two parallel vectors (code and step) kept in
// increasing step order, so the per-step search of the main loop is a binary search. Names of
// loaded timelines point into the data file image; names of added ones are owned strings.
#include "instance/timelines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "instance/event_dispatch.h"
#include "platform/chunk_reader.h"

namespace {

// A null line marks an empty slot. Readers take ownedName's text directly when owned is set
// instead of caching a pointer to it, because a short string's characters can move with the slot
// when the vector grows.
struct TimelineSlot {
  std::unique_ptr<CTimeLine> line;
  const char* name = nullptr;  // into the image, or ownedName's text
  std::string ownedName;
  bool owned = false;
};

// Growing the table can move its slots, so a slot reference must not be held across TimeLine_Add.
// The CTimeLine objects are separate heap allocations and stay where they are.
std::vector<TimelineSlot>& Table() {
  static std::vector<TimelineSlot> table;
  return table;
}

bool ValidIndex(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < Table().size();
}

// Reads one TMLN record into 'line'.
bool LoadRecord(ChunkReader& r, uint64_t at, CTimeLine* line, const char** name) {
  // The record is a name offset, a moment count and then 8 bytes per moment: a step and the offset
  // of its event. Three moments take 8 + 24 = 32 bytes.
  uint32_t nameOffset = 0;
  int32_t count = 0;
  if (!r.U32At(at, &nameOffset, "timeline record") || !r.I32At(at + 4, &count, "timeline record")) {
    return false;
  }
  // The sign is tested before the cast, and the product is formed in 64 bits so a huge count
  // cannot wrap around and pass the bounds check.
  if (count < 0 || !r.Has(at + 8, uint64_t(static_cast<uint32_t>(count)) * 8)) {
    return r.Fail("timeline moments", at + 8);
  }
  *name = r.TextAt(nameOffset);
  // A null name is accepted when the offset is 0; TimeLine_Name then gives "<undefined>" for that
  // timeline.
  if (*name == nullptr && nameOffset != 0) return r.Fail("timeline name", nameOffset);
  // Not consulted for the first moment, so that step may have any value, even a negative one.
  // Equal steps are refused too: 5, 10, 10 fails at the third.
  int32_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t step = 0;
    uint32_t entry = 0;
    const uint64_t p = at + 8 + uint64_t(static_cast<uint32_t>(i)) * 8;
    if (!r.I32At(p, &step, "timeline moments") || !r.U32At(p + 4, &entry, "timeline moments")) {
      return false;
    }
    // Steps must rise: the searches over the moments depend on it.
    if (i > 0 && step <= previous) return r.Fail("timeline moment out of order", p);
    previous = step;
    // The event stays owned locally until it is appended, so a failed load frees it.
    auto event = std::make_unique<CEvent>();
    if (!event->Load(r, entry)) return false;
    line->AppendMomentEvent(step, std::move(event));
  }
  return true;
}

}  // namespace

// ---- CTimeLine ----

CTimeLine::CTimeLine() = default;

// Defined here rather than in the header, where CEvent is only declared: destroying the owned
// events needs the full type.
CTimeLine::~CTimeLine() { Clear(); }

// Entry i of both vectors describes the same moment, so every change has to be made to both.
void CTimeLine::Clear() {
  events_.clear();
  steps_.clear();
}

// An event takes precedence over a script. The low bit tells the two apart, since event addresses
// are even: script 100003 becomes 200007, and script 0 becomes 1, which stays distinct from the 0
// for no code.
uintptr_t CTimeLine::MomentEvent(int32_t i) const {
  if (i < 0 || i >= MomentCount()) return 0;
  const Moment& m = events_[static_cast<size_t>(i)];
  if (m.event != nullptr) return reinterpret_cast<uintptr_t>(m.event.get());
  if (m.script >= 0) return (static_cast<uintptr_t>(m.script) << 1) | 1u;
  return 0;
}

// 0 is also a legitimate step, so the result alone does not show that the index was out of range.
int32_t CTimeLine::MomentStep(int32_t i) const {
  return (i >= 0 && i < MomentCount()) ? steps_[static_cast<size_t>(i)] : 0;
}

// With steps 0, 30, 60, step 30 gives 1. Step 45 lands on the entry for 60, which differs, so the
// result is -1.
int32_t CTimeLine::MomentIndex(int32_t step) const {
  auto it = std::lower_bound(steps_.begin(), steps_.end(), step);
  return (it != steps_.end() && *it == step) ? static_cast<int32_t>(it - steps_.begin()) : -1;
}

// Compares as doubles so that fractional positions work: with steps 0, 30, 60, position 30.5 gives
// 2 and 60.5 gives 3, the count.
int32_t CTimeLine::FirstMomentAtOrAfter(double position) const {
  auto it = std::lower_bound(steps_.begin(), steps_.end(), position,
                             [](int32_t s, double p) { return static_cast<double>(s) < p; });
  return static_cast<int32_t>(it - steps_.begin());
}

// The search finds the first step beyond the position and goes back one. With steps 0, 30, 60,
// position 30.5 gives 2 - 1 = 1, and -1 gives 0 - 1 = -1.
int32_t CTimeLine::LastMomentAtOrBefore(double position) const {
  auto it = std::upper_bound(steps_.begin(), steps_.end(), position,
                             [](double p, int32_t s) { return p < static_cast<double>(s); });
  return static_cast<int32_t>(it - steps_.begin()) - 1;
}

// The new moment goes right after the last smaller step: putting 30 into 0, 60 finds last = 0 and
// inserts at 1. When no step is smaller, last is -1 and it goes to the front.
void CTimeLine::InsertMomentScript(int32_t step, int32_t script) {
  const int32_t last = LastMomentAtOrBefore(static_cast<double>(step));
  if (last >= 0 && steps_[static_cast<size_t>(last)] == step) return;
  const size_t at = static_cast<size_t>(last + 1);
  steps_.insert(steps_.begin() + static_cast<ptrdiff_t>(at), step);
  events_.insert(events_.begin() + static_cast<ptrdiff_t>(at), Moment{nullptr, script});
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script) {
  const int32_t i = MomentIndex(step);
  if (i < 0) return;
  Moment& m = events_[static_cast<size_t>(i)];
  // The event must go, because MomentEvent prefers it and would hide the new script.
  m.event.reset();
  m.script = script;
}

void CTimeLine::DeleteMoment(int32_t step) {
  const int32_t i = MomentIndex(step);
  if (i < 0) return;
  events_.erase(events_.begin() + i);
  steps_.erase(steps_.begin() + i);
}

// The order is not checked here; LoadRecord does that before calling. Script -1 marks the moment
// as having no script.
void CTimeLine::AppendMomentEvent(int32_t step, std::unique_ptr<CEvent> event) {
  steps_.push_back(step);
  events_.push_back(Moment{std::move(event), -1});
}

// ---- Table ----

void TimeLine_Init() { Table().clear(); }

bool TimeLine_LoadChunk(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                        uint64_t payloadSize, std::string* error) {
  ChunkReader r(image, imageSize);
  // Records gather in a local list that replaces the table only after all of them load, so a
  // failure leaves the current table as it was.
  std::vector<TimelineSlot> loaded;
  uint32_t count = 0;
  bool ok = r.Has(payloadOffset, payloadSize) && payloadSize >= 4 &&
            r.U32At(payloadOffset, &count, "TMLN chunk");
  // The size was already found to be at least 4, so the subtraction cannot wrap. A payload of 20
  // bytes has room for 4 offsets.
  if (ok && uint64_t{count} * 4 > payloadSize - 4) ok = r.Fail("TMLN record table", payloadOffset);
  if (!ok) r.Fail("TMLN chunk", payloadOffset);
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t at = 0;
    ok = r.U32At(payloadOffset + 4 + uint64_t{i} * 4, &at, "TMLN record table");
    // A zero offset still adds a slot, with no timeline in it, so later records keep their
    // position as their index.
    TimelineSlot slot;
    if (ok && at != 0) {
      slot.line = std::make_unique<CTimeLine>();
      ok = LoadRecord(r, at, slot.line.get(), &slot.name);
    }
    loaded.push_back(std::move(slot));
  }
  if (!ok) {
    if (error != nullptr) *error = r.Error();
    return false;
  }
  Table() = std::move(loaded);
  return true;
}

// The table keeps ownership. The pointer survives TimeLine_Add but not deletion of that timeline
// or replacement of the table.
CTimeLine* TimeLine_Get(int32_t index) {
  return ValidIndex(index) ? Table()[static_cast<size_t>(index)].line.get() : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_Get(index) != nullptr; }

// For an added timeline the text belongs to the slot, so use it before the table next changes.
const char* TimeLine_Name(int32_t index) {
  if (!TimeLine_Exists(index)) return "<undefined>";
  const TimelineSlot& slot = Table()[static_cast<size_t>(index)];
  if (slot.owned) return slot.ownedName.c_str();
  return slot.name != nullptr ? slot.name : "<undefined>";
}

int32_t TimeLine_Find(const char* name) {
  if (name == nullptr) return -1;
  const auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].line == nullptr) continue;
    const char* n = table[i].owned ? table[i].ownedName.c_str() : table[i].name;
    if (n != nullptr && std::strcmp(n, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TimeLine_Count() { return static_cast<int32_t>(Table().size()); }

// Loops over indexes need TimeLine_Count as their bound: after one of three timelines is deleted,
// that gives 3 and this gives 2.
int32_t TimeLine_CountLive() {
  int32_t n = 0;
  for (const TimelineSlot& slot : Table()) n += slot.line != nullptr ? 1 : 0;
  return n;
}

int32_t TimeLine_Add() {
  auto& table = Table();
  char name[48];
  // The number is the size before the push and so equals the returned index: with 4 slots the name
  // is "__newtimeline4" and the result 4. Deleted slots count too and are not reused.
  std::snprintf(name, sizeof name, "__newtimeline%d", static_cast<int32_t>(table.size()));
  TimelineSlot slot;
  slot.line = std::make_unique<CTimeLine>();
  slot.ownedName = name;
  slot.owned = true;
  table.push_back(std::move(slot));
  return static_cast<int32_t>(table.size()) - 1;
}

bool TimeLine_Delete(int32_t index) {
  if (!TimeLine_Exists(index)) return false;
  TimelineSlot& slot = Table()[static_cast<size_t>(index)];
  // Destroys the timeline with its events. The slot itself is not erased, as that would shift
  // every later index.
  slot.line.reset();
  slot.ownedName.clear();
  slot.owned = false;
  slot.name = nullptr;
  return true;
}

// Runs no event. A timeline without moments sets the object and type but leaves the event number
// alone, and the last values written remain afterwards.
bool TimeLine_Prepare() {
  const auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    const CTimeLine* line = table[i].line.get();
    if (line == nullptr) continue;
    g_CurrentEventObject = static_cast<int32_t>(i);
    g_CurrentEventType = kEventTimelineMoment;
    for (int32_t m = 0; m < line->MomentCount(); ++m) g_CurrentEventNumber = line->MomentStep(m);
  }
  return true;
}

// The vector itself remains usable, so a later TimeLine_Add would start again at index 0.
void TimeLine_FreeAll() { Table().clear(); }
