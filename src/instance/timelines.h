// Timelines: lists of moments (a step and the code to run at it) that instances play. Each
// CTimeLine keeps its moments in increasing, unique step order. A moment's code is either an
// event loaded from the data file (owned by the timeline) or a reference to a script added at
// run time (not owned). The timeline table is indexed by timeline index; a deleted timeline
// leaves an empty slot and no other timeline changes index, so an instance playing a timeline
// keeps playing the same one whatever else is deleted.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEvent;

class CTimeLine {
 public:
  CTimeLine();
  ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  // Drops every moment: events are deleted, script references forgotten.
  void Clear();
  // Number of moments.
  int32_t MomentCount() const { return static_cast<int32_t>(steps_.size()); }
  // Moment i's code: a CEvent pointer, or (script << 1) | 1 for a script reference; 0 outside
  // 0..count-1 or for a moment without code.
  uintptr_t MomentEvent(int32_t i) const;
  // Moment i's step, 0 outside 0..count-1.
  int32_t MomentStep(int32_t i) const;
  // The moment whose step equals 'step', else -1.
  int32_t MomentIndex(int32_t step) const;
  // First index whose step is not less than 'position' (the count past the last step).
  int32_t FirstMomentAtOrAfter(double position) const;
  // Last index whose step is not greater than 'position'; -1 before the first or when empty.
  int32_t LastMomentAtOrBefore(double position) const;
  // Inserts a moment (step, script) unless a moment already has that step.
  void InsertMomentScript(int32_t step, int32_t script);
  // Makes the script the code of the moment at 'step' (the previous code is dropped).
  void SetMomentScript(int32_t step, int32_t script);
  // Removes the moment at exactly 'step', deleting its event; nothing when there is none.
  void DeleteMoment(int32_t step);
  // Appends a moment holding a loaded event (the loader; steps must arrive in order).
  void AppendMomentEvent(int32_t step, std::unique_ptr<CEvent> event);

  CTimeLine* self = this;

 private:
  struct Moment {
    std::unique_ptr<CEvent> event;
    int32_t script = -1;  // script index or id when the moment runs a script
  };
  std::vector<Moment> events_;
  std::vector<int32_t> steps_;
};

// ---- The timeline table ----
// Deletes any previous table and creates it empty (before the chunk pass).
void TimeLine_Init();
// Loads the TMLN chunk at 'payloadOffset' (of 'payloadSize' bytes) inside the image. Every offset
// and count is checked against the image: false, with 'error' (when given) naming the fault, for a
// malformed chunk, which then adds nothing. The image must outlive the table (names point into it).
bool TimeLine_LoadChunk(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                        uint64_t payloadSize, std::string* error);
CTimeLine* TimeLine_Get(int32_t index);   // null when negative, past the end or deleted
bool TimeLine_Exists(int32_t index);
const char* TimeLine_Name(int32_t index); // "<undefined>" for no timeline
int32_t TimeLine_Find(const char* name);  // first live slot with exactly that name, else -1
int32_t TimeLine_Count();                 // slots, deleted ones included
int32_t TimeLine_CountLive();             // non-null slots
// A new empty timeline named "__newtimeline<slot count>"; returns its index.
int32_t TimeLine_Add();
// Deletes the timeline and leaves its slot empty; false when it does not exist.
bool TimeLine_Delete(int32_t index);
// Sets the current-event values timeline by timeline and moment by moment; true.
bool TimeLine_Prepare();
// Deletes every timeline and the table (shut-down).
void TimeLine_FreeAll();

// Registers the timeline_* built-ins.
void TimeLine_RegisterBuiltins();
