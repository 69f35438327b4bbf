// Code entries: every piece of compiled script code arrives as an entry of the game image's CODE
// chunk, and a CCode binds one entry's name and bytecode to a VMBuffer with the locals count,
// argument count and flags the interpreter needs. Every CCode made for an entry is on one
// program-wide list; rooms keep theirs in the code table.
//
// CODE chunk payload: u32 entry count, then one u32 file offset per entry. An entry, bytecode
// version 15 and later: u32 name offset (0 none), u32 bytecode length, u16 locals, u16 argument
// word (low 13 bits the count, top 3 flags), i32 bytecode position relative to the field at
// entry + 12, u32 start offset inside the bytecode. Before version 15: u32 name offset, u32
// length, then the bytecode itself. All offsets are from the image's start.
//
// The image is untrusted: Code_Load checks every offset and length against the image before it
// records the chunk, so a CCode only ever points inside the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CInstance;
class QBObjectBase;
class VMBuffer;
struct RValue;
struct VMRegStep;

// Bits of CCode::flags.
constexpr int32_t kCodeFlagWantsArguments = 0x1;    // the code reads an "Arguments" object
constexpr int32_t kCodeFlagLocalsNotOwned = 0x2;    // a locals object made for a call is kept
constexpr int32_t kCodeFlagNoLocals = 0x4;          // the code needs no locals object
constexpr int32_t kCodeFlagConstructor = INT32_MIN; // bit 31: passed in with the code index

class CCode {
 public:
  // The entry of code index 'indexWithFlag' (bit 31: constructor). An index beyond the chunk, or
  // no chunk at all, gives a CCode without bytecode, which CodeExecute skips. Every CCode but
  // one made for index -1 goes on the front of the code list.
  explicit CCode(int32_t indexWithFlag);
  // Unlinks the entry from the code list and destroys its bytecode buffer.
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CCode* next = nullptr;              // code list link
  const char* source = "";            // source text from the debug side file, or ""
  VMBuffer* code = nullptr;           // the bytecode; owned; null without an entry
  VMBuffer* lines = nullptr;          // debug line table, or null
  const char* debugSource = "";       // same as 'source'
  const char* name = nullptr;         // the entry's name inside the image, or null
  int32_t index = 0;                  // code index, top bit cleared
  int32_t startOffset = 0;            // byte offset where execution begins (version 15+)
  int32_t locals = 0;                 // locals count (version 15+)
  int32_t argc = 0;                   // argument count (version 15+)
  int32_t flags = 0;                  // kCodeFlag* bits
  QBObjectBase* methodObject = nullptr;  // the "[[Method]]" static struct, made on first use
  int8_t usesLocals = -1;             // the code may use a locals object: -1 not known yet
  int32_t startIndex = -1;            // instruction number of the start once checked runnable
  int32_t plainCallArgc = INT32_MAX;  // fewest arguments of a call straight to the frame; see interpreter.cpp
  // The register step at the start, when a call without a locals object (a plain call, see
  // plainCallArgc, or a constructor's 'new') may go straight into it: its buffer runs its whole
  // block and the step names no local; null otherwise. Set with plainCallArgc.
  const VMRegStep* entryStep = nullptr;

 private:
  std::unique_ptr<VMBuffer> ownedCode_;
  std::unique_ptr<VMBuffer> ownedLines_;  // over the side file's pairs (not owned)
  bool listed_ = false;
};

// ---- The CODE chunk ----
// Checks and records the CODE chunk at 'payloadOffset' (of 'payloadSize' bytes) inside the image
// of 'imageSize' bytes; 'newLayout' for bytecode version 15 and later. False, with 'error' (when
// given) saying what was wrong and which entry, leaves no chunk recorded. The image must stay
// alive and in place until Code_Unload.
bool Code_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, bool newLayout, std::string* error);
// Forgets the chunk (CCodes already made keep pointing into the image).
void Code_Unload();
// Whether a CODE chunk is recorded, and its entry count (0 without one).
bool Code_HasChunk();
int32_t Code_EntryCount();

// ---- Code list ----
extern CCode* g_CodeList;        // newest first
extern int32_t g_CodeListCount;

// ---- Code table (room and instance creation code) ----
// Appends a slot holding a new CCode for 'codeIndex' when a CODE chunk is recorded and the index
// is not -1, else null; returns the slot.
int32_t CodeCreate(int32_t codeIndex);
// The table's CCode at 'slot', null for an empty slot or one outside the table.
CCode* CodeFindById(int32_t slot);
// Destroys every CCode of the table and empties it.
void CodeClearTable();

// ---- Running code ----
// Off with "-oldexec": CodeExecute then runs nothing.
extern bool g_CodeExecutionEnabled;
// Runs 'code' with self and other, the interpreter's current argument count and arguments, its
// last value into 'result'. Clears the error-raised flag first; skips code without bytecode.
// Always true.
bool CodeExecute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag);
// The call forms used by events, scripts, room code and the game-end list.
bool CodeExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag);
bool CodeExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, bool flag);
