// Scripts: the SCPT and GLOB chunks (and their refusal of malformed tables), the list's lookups,
// preparation with the global initialisation code, Script_Execute, and the script built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/capture_console.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace scripts_test {

namespace {

// ---- A little image writer for SCPT and GLOB chunks ----

class Image {
 public:
  Image() { bytes_.resize(8, 0); }  // offset 0 is never a valid offset
  // Appends the word in host byte order and returns the offset where it starts, so a later word
  // can point back at it. The offset is taken before the buffer grows. It may be unaligned after a
  // text, which memcpy allows.
  uint32_t U32(uint32_t v) {
    const uint32_t at = Size();
    bytes_.resize(bytes_.size() + 4);
    std::memcpy(bytes_.data() + at, &v, 4);
    return at;
  }
  void SetU32(uint32_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
  // Returns the offset of the first character. The zero byte appended after it ends the name for
  // the loader; a name that lacks it at the image's end is refused.
  uint32_t Text(const std::string& s) {
    const uint32_t at = Size();
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return at;
  }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* Data() const { return bytes_.data(); }
  // Mutable, so a test can append a lone byte and build a name with no terminator.
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// SCPT payload for slots of {name, code index}; an empty name is an empty slot. Returns the
// payload offset.
uint32_t WriteScpt(Image& image, const std::vector<std::pair<std::string, uint32_t>>& slots) {
  // Names and records go into the image ahead of the table, because the table holds their absolute
  // offsets. The payload therefore covers just the count and the slot words: three slots make 4 +
  // 3 * 4 = 16 bytes, with the records lying outside the chunk but inside the image.
  std::vector<uint32_t> records;
  for (const auto& [name, index] : slots) {
    if (name.empty()) {
      // A zero offset keeps the slot's place, so the scripts after it keep their indexes.
      records.push_back(0);
      continue;
    }
    const uint32_t nameAt = image.Text(name);
    const uint32_t record = image.U32(nameAt);
    image.U32(index);
    records.push_back(record);
  }
  const uint32_t payload = image.U32(static_cast<uint32_t>(slots.size()));
  for (uint32_t r : records) image.U32(r);
  return payload;
}

// ---- Probe built-ins ----

struct Seen {
  // Stays at -1 until a probe notes a call, which tells "nothing ran" apart from a call with no
  // arguments.
  int32_t argc = -1;
  std::vector<double> args;  // the built-in's own arguments, read as reals
  CInstance* self = nullptr;
  // Appended to rather than replaced, so it keeps the order in which the global code ran.
  std::vector<int> runs;
};
Seen g_seen;

// record(...): notes its own arguments; returns their count.
void F_Record(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // Each call replaces what the previous one noted, so a test sees the last call.
  g_seen.argc = argc;
  g_seen.args.clear();
  for (int32_t i = 0; i < argc; ++i) g_seen.args.push_back(RValueToReal(&args[i]));
  g_seen.self = self;
  result.kind = kKindReal;
  result.val = argc;
}

// script_args(): notes the calling script's arguments and self; returns their count.
void F_ScriptArgs(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // Reads the running script's arguments from the VM's globals, not its own argc and args: the
  // program calls this probe with none.
  g_seen.argc = VM_ArgCount;
  g_seen.args.clear();
  for (int32_t i = 0; i < VM_ArgCount; ++i) g_seen.args.push_back(RValueToReal(&VM_Args[i]));
  g_seen.self = self;
  result.kind = kKindReal;
  result.val = VM_ArgCount;
}

// ran(n): notes that n ran.
void F_Ran(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // Leaves the result alone; the global code drops it with popz.v.
  g_seen.runs.push_back(ArgGetInt32(argc, args, 0));
  g_seen.self = self;
}

constexpr BuiltinDef kProbes[] = {
    {"record", F_Record, -1}, {"script_args", F_ScriptArgs, 0}, {"ran", F_Ran, 1}};

// Scripts "kxl_Script_first" (entry 1), "second" (entry 2): both note their arguments.
const char kProgram[] = R"(
    ret.e
  first:
    call.i script_args 0
    ret.v
  second:
    call.i script_args 0
    ret.v
  glob_a:
    push.i 1
    conv.i.v
    call.i ran 1
    popz.v
    exit.i
  glob_b:
    push.i 2
    conv.i.v
    call.i ran 1
    popz.v
    exit.i
)";

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// Shared state for the script tests. SetUp resets the process-wide VM state and registers the
// probes, LoadGame builds a small game when a test needs one, and TearDown unloads it and checks
// that the VM is idle. Tests that skip LoadGame start from an empty list and fill it with
// Script_Add.
class ScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 2;
    g_seen = Seen{};
    // A method prototype an earlier test in this process made names its members by that test's
    // variable table: this suite makes its own.
    Script_ForgetMethodPrototype();
    // The table is emptied first and the probes go in before the script built-ins, so "record"
    // gets id 0. ScriptExistsAndScriptGetName relies on that.
    CodeClearBuiltins();
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    Script_RegisterBuiltins();
  }
  void TearDown() override {
    // The scripts hold pointers to code entries, so the list is dropped before the code is
    // unloaded.
    Script_Free();
    Code_Unload();
    test::StringTableImage::Clear();
    // Holds after each test, those that raise errors included: a call that throws must still
    // unwind its frame and give back its stack cells.
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
    CodeClearBuiltins();
  }

  // Loads the scripts "kxl_Script_first" and "second" (plus an empty slot between them) and,
  // when given, a GLOB list; then prepares.
  void LoadGame(const std::vector<uint32_t>& glob = {}) {
    // Script 0 runs code entry 1 and script 2 runs entry 2, so a mix-up of script index and code
    // index shows up on script 0.
    const uint32_t scpt = WriteScpt(image_, {{"kxl_Script_first", 1}, {"", 0}, {"second", 2}});
    const uint32_t scptSize = image_.Size() - scpt;
    std::string error;
    // ASSERT_ macros return from the function they stand in, so this helper must return void, and
    // a failure here ends LoadGame rather than the calling test.
    ASSERT_TRUE(SCPT_Load(image_.Data(), image_.Size(), scpt, scptSize, &error)) << error;
    program_ = test::Assemble(kProgram);
    ASSERT_TRUE(program_.ok()) << program_.error;
    // Entry 0 owns the whole bytecode; the others are children that start at a label's offset
    // inside it. The label order fixes the code indexes: first 1, second 2, glob_a 3, glob_b 4.
    // The SCPT slots and the tests' GLOB lists use these numbers, so a new label belongs at the
    // end.
    std::vector<test::CodeEntryDef> entries(1);
    entries[0].name = "main";
    entries[0].bytecode = program_.bytes;
    for (const char* label : {"first", "second", "glob_a", "glob_b"}) {
      test::CodeEntryDef e;
      e.name = label;
      e.parent = 0;
      e.startOffset = program_.labels.at(label);
      entries.push_back(e);
    }
    chunk_ = test::BuildCodeChunk(entries, true);
    ASSERT_TRUE(Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset,
                          chunk_.payloadSize, true, &error))
        << error;
    strings_ = std::make_unique<test::StringTableImage>(program_.strings);
    strings_->Install();
    if (!glob.empty()) {
      Image g;
      // The payload is the count followed by the code indexes: {4, 3} is written as 2, 4, 3.
      const uint32_t at = g.U32(static_cast<uint32_t>(glob.size()));
      for (uint32_t index : glob) g.U32(index);
      ASSERT_TRUE(GLOB_Load(g.Data(), g.Size(), at, g.Size() - at, &error)) << error;
      globImage_ = g.Bytes();
    }
    ASSERT_TRUE(Script_Prepare());
  }

  // Calls built-in 'name' with 'args' (consumed) and returns its result.
  RValue CallBuiltin(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result;
    RValue_SetUndefined(&result);
    // Built-ins report errors by throwing. Catching here lets the arguments be freed below on both
    // paths; the result then stays undefined unless the handler had already set it.
    try {
      g_BuiltinFunctions[id].handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                     args.data());
    } catch (QBKXLException& e) {
      // The message is copied out before the thrown value that holds it is freed.
      if (error != nullptr) *error = MessageOf(e.value);
      RValue_Free(&e.value);
    }
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }

  // The thrown value may be the text itself or an object with a "message" member. Anything else
  // gives a placeholder, so a comparison fails with readable text instead of following a null
  // pointer.
  static std::string MessageOf(const RValue& v) {
    const RValue* text = &v;
    if (v.Kind() == kKindObject && v.pObj != nullptr) {
      bool found = false;
      text = Object_GetMemberIfExists(v.pObj, "message", &found);
      if (!found || text == nullptr) return "<no message>";
    }
    if (text->Kind() == kKindString && text->pRefString != nullptr) return text->pRefString->text;
    return "<not a string>";
  }

  static RValue Real(double d) {
    RValue v{};
    v.val = d;
    v.kind = kKindReal;
    return v;
  }

  static std::string Text(const RValue& v) {
    return v.Kind() == kKindString && v.pRefString != nullptr ? v.pRefString->text : "<not a string>";
  }

  Image image_;
  test::AsmProgram program_;
  test::CodeChunkImage chunk_;
  std::unique_ptr<test::StringTableImage> strings_;
  std::vector<uint8_t> globImage_;
  // Captures from the fixture's construction on, before SetUp. InitAndFreeLogTheirCounts compares
  // the whole text, so anything that SetUp or LoadGame logged would break it.
  test::ConsoleCapture log_{g_pOutputConsole};
};

// ---- The list ----

TEST_F(ScriptsTest, LookupsByIdIndexAndName) {
  LoadGame();
  EXPECT_EQ(Script_Count(), 3);
  // A script answers both to its id, 100000 plus its index, and to the bare index.
  EXPECT_TRUE(Script_Exists(100000));
  EXPECT_TRUE(Script_Exists(0));
  EXPECT_FALSE(Script_Exists(100001));  // the empty slot
  EXPECT_FALSE(Script_Exists(100003));
  EXPECT_FALSE(Script_Exists(-1));
  EXPECT_EQ(Script_Get(1), nullptr);
  EXPECT_EQ(Script_Get(3), nullptr);

  EXPECT_STREQ(Script_GetName(100000), "first");  // the prefix is skipped
  EXPECT_STREQ(Script_GetName(2), "second");
  EXPECT_STREQ(Script_GetName(100001), "<undefined>");
  EXPECT_STREQ(Script_GetName(99), "<undefined>");

  // This lookup returns the index and compares the stored name, here with its prefix;
  // Script_FindByKXLName returns the id and accepts the name without the prefix.
  EXPECT_EQ(Script_FindByName("second"), 2);
  EXPECT_EQ(Script_FindByName("first"), -1);  // names compare whole
  EXPECT_EQ(Script_FindByKXLName("first"), 100000);
  EXPECT_EQ(Script_FindByKXLName("second"), 100002);
  EXPECT_EQ(Script_FindByKXLName("third"), -1);
  EXPECT_EQ(Script_FindByCodeIndex(2), Script_Get(2));
  EXPECT_EQ(Script_FindByCodeIndex(7), nullptr);
}

TEST_F(ScriptsTest, TwoScriptsOfOneNameFindTheLater) {
  Script_Add("twin", 1);
  Script_Add("twin", 2);
  EXPECT_EQ(Script_FindByName("twin"), 1);
  EXPECT_EQ(Script_FindByKXLName("twin"), 100001);
}

TEST_F(ScriptsTest, MalformedScptChunksAreRefusedAndChangeNothing) {
  // A script already in the list shows whether a refused load touched it: it must still be found
  // at index 0 after each row.
  Script_Add("kept", 0);
  struct Row {
    const char* name;
    std::vector<uint32_t> words;  // written at the payload; offsets are absolute
    const char* error;
  };
  // The image: 8 bytes of padding, then the payload at offset 8.
  const Row rows[] = {
      {"count past the chunk", {1000}, "SCPT: slot table runs past its chunk"},
      {"record past the image", {1, 0xFFFFFF00u}, "SCPT: record 0 runs past the image"},
      {"name outside the image", {1, 16, 0x7FFFFFFFu, 0}, "SCPT: name of record 0 is outside the image"},
      {"name offset 0", {1, 16, 0, 0}, "SCPT: name of record 0 is outside the image"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Image image;
    // The payload starts at 8, so in the rows with four words the count is at 8, the slot at 12
    // and the record at 16, which is why their slot word is 16. The first row claims 1000 slots in
    // a chunk of 4 bytes.
    const uint32_t payload = image.Size();
    for (uint32_t w : r.words) image.U32(w);
    std::string error;
    EXPECT_FALSE(SCPT_Load(image.Data(), image.Size(), payload, image.Size() - payload, &error));
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(Script_FindByName("kept"), 0);
  }
  // A name without its terminator at the image's end.
  Image image;
  // With the payload at 8, the slot at 12 points to the record at 16, whose name offset is 24. The
  // 'x' at 24 is the image's last byte, so a search for the terminator must stop there. The chunk
  // size of 8 covers the count and one slot.
  const uint32_t payload = image.U32(1);
  image.U32(payload + 8);
  image.U32(payload + 16);
  image.U32(0);
  image.Bytes().push_back('x');
  std::string error;
  EXPECT_FALSE(SCPT_Load(image.Data(), image.Size(), payload, 8, &error));
  EXPECT_EQ(error, "SCPT: name of record 0 is outside the image");
  EXPECT_FALSE(SCPT_Load(image.Data(), image.Size(), image.Size() + 4, 4, &error));
  EXPECT_EQ(error, "SCPT: chunk runs past the image");
  EXPECT_EQ(Script_Count(), 1);
}

TEST_F(ScriptsTest, InitAndFreeLogTheirCounts) {
  // The count of 3 includes the empty slot, and "global 1" is the single GLOB entry.
  LoadGame({3});
  Script_Free();
  Script_Add("again", 0);
  Script_Init();
  EXPECT_EQ(log_.text,
            "Script_Free called with 3 and global 1\n"
            "Script_Init called with Script_Main_number 1\n");
  EXPECT_EQ(Script_Count(), 0);
}

// ---- Preparation ----

TEST_F(ScriptsTest, PreparationRunsTheGlobalCodeInOrderWithTheGlobalObject) {
  // Created before LoadGame, because preparation runs the global code at once with this object as
  // self.
  QBObjectBase* global = Global_Create(4);
  LoadGame({4, 3});
  // The GLOB order decides, not the order of the code entries: entry 4 notes 2, then entry 3 notes
  // 1.
  EXPECT_EQ(g_seen.runs, (std::vector<int>{2, 1}));
  EXPECT_EQ(g_seen.self, reinterpret_cast<CInstance*>(global));
  ASSERT_NE(Script_Get(0), nullptr);
  ASSERT_NE(Script_Get(0)->code, nullptr);
  EXPECT_EQ(Script_Get(0)->code->index, 1);
  Global_Forget();
}

TEST_F(ScriptsTest, PreparationRunsNoGlobalCodeOnceTheGameIsEnding) {
  // The request is process-wide, so it is put back for later tests. LoadGame still expects
  // Script_Prepare to succeed although no global code runs.
  const int32_t saved = GameStateRequest;
  GameStateRequest = -100;
  LoadGame({3, 4});
  GameStateRequest = saved;
  EXPECT_TRUE(g_seen.runs.empty());
}

TEST_F(ScriptsTest, MalformedGlobChunkIsRefused) {
  Image g;
  // Five indexes need 24 bytes with the count, but the chunk holds 8.
  const uint32_t at = g.U32(5);
  g.U32(3);
  std::string error;
  EXPECT_FALSE(GLOB_Load(g.Data(), g.Size(), at, g.Size() - at, &error));
  EXPECT_EQ(error, "GLOB: index table runs past its chunk");
}

// ---- Running ----

TEST_F(ScriptsTest, ScriptExecuteRunsByIdOrIndexAndConsumesItsArguments) {
  LoadGame();
  for (int32_t id : {100002, 2}) {
    SCOPED_TRACE(id);
    RValue values[2];
    // A string argument reaches the script as it is; the probe's conversion to a real turns "7"
    // into 7.
    RValueSetString(&values[0], "7");
    values[1] = Real(8);
    ScriptArguments arguments{2, values};
    RValue result;
    RValue_SetUndefined(&result);
    EXPECT_TRUE(Script_Execute(id, nullptr, nullptr, 2, &result, &arguments));
    EXPECT_EQ(g_seen.args, (std::vector<double>{7, 8}));
    EXPECT_EQ(result.val, 2.0);
    // The call released the string and left the slot undefined, so the test has nothing to free.
    EXPECT_EQ(values[0].Kind(), kKindUndefined);
    EXPECT_EQ(VM_ArgCount, 0);
  }
  RValue result;
  RValue_SetUndefined(&result);
  // An empty slot makes Script_Execute return false, while the script_execute built-in raises an
  // error for the same id.
  EXPECT_FALSE(Script_Execute(100001, nullptr, nullptr, 0, &result, nullptr));
}

// ---- Built-ins ----

TEST_F(ScriptsTest, ScriptExecuteBuiltinCallsScriptsAndBuiltins) {
  LoadGame();
  // The first argument picks the target and is not passed on: the script sees 4 and 5.
  RValue r = CallBuiltin("script_execute", {Real(100000), Real(4), Real(5)});
  EXPECT_EQ(r.val, 2.0);
  EXPECT_EQ(g_seen.args, (std::vector<double>{4, 5}));

  // Ids below 100000 name built-ins here, so the same call reaches "record" directly, with 9 as
  // its one argument.
  int32_t record = -1;
  ASSERT_TRUE(CodeFindFunctionId("record", &record));
  r = CallBuiltin("script_execute", {Real(record), Real(9)});
  EXPECT_EQ(g_seen.argc, 1);
  EXPECT_EQ(g_seen.args, (std::vector<double>{9}));

  std::string error;
  CallBuiltin("script_execute", {Real(100001)}, &error);
  EXPECT_EQ(error, "Trying to execute non-existing script.");
  error.clear();
  CallBuiltin("script_execute", {Real(200000)}, &error);  // not script 0 by a second subtraction
  EXPECT_EQ(error, "Trying to execute non-existing script.");
}

TEST_F(ScriptsTest, ScriptExecuteExtTakesAWindowOfAnArray) {
  LoadGame();
  // Builds a new array of 10 to 14 for each row, since CallBuiltin frees its arguments. The
  // reference added here is the one that the argument holds.
  auto makeArray = [] {
    RValue a{};
    a.pArray = ArrayCreate();
    a.kind = kKindArray;
    RefArray_AddRef(a.pArray);
    a.pArray->Resize(5);
    for (int32_t i = 0; i < 5; ++i) *a.pArray->Item(i) = Real(10 + i);
    return a;
  };
  struct Row {
    const char* name;
    std::vector<double> window;  // offset, count (negative: absent)
    std::vector<double> passed;
    const char* error;
  };
  // The count is cut to what remains: offset 2 of 5 with count 10 passes three items. An offset
  // equal to the length is valid and passes none; one more is an error.
  const Row rows[] = {
      {"whole array", {}, {10, 11, 12, 13, 14}, ""},
      {"offset 2, count 10", {2, 10}, {12, 13, 14}, ""},
      {"offset 1, count 2", {1, 2}, {11, 12}, ""},
      {"offset at the end", {5}, {}, ""},
      {"offset past the end", {6}, {}, "array base offset 6 is out of range 0..5"},
      {"negative offset", {-1}, {}, "array base offset -1 is out of range 0..5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Resets argc to -1, so the error rows can show that no script ran.
    g_seen = Seen{};
    std::vector<RValue> args{Real(100002), makeArray()};
    for (double w : r.window) args.push_back(Real(w));
    std::string error;
    CallBuiltin("script_execute_ext", args, &error);
    EXPECT_EQ(error, r.error);
    if (r.error[0] == 0) {
      EXPECT_EQ(g_seen.args, r.passed);
    } else {
      EXPECT_EQ(g_seen.argc, -1);  // nothing ran
    }
  }
  std::string error;
  CallBuiltin("script_execute_ext", {Real(100002), Real(3)}, &error);
  EXPECT_EQ(error, "script_execute_ext : argument 2 is not an array");
}

TEST_F(ScriptsTest, ScriptExistsAndScriptGetName) {
  LoadGame();
  int32_t record = -1;
  ASSERT_TRUE(CodeFindFunctionId("record", &record));
  struct Row {
    double id;
    double exists;
    const char* name;
  };
  // Unlike Script_Exists, the built-in reads 0 as a built-in's id, not as script index 0. An
  // unused id below 100000 is "<unknown>", while a negative id or an empty script slot is
  // "<undefined>".
  const Row rows[] = {
      {100000, 1, "first"},      {0, 1, "record"},       {100001, 0, "<undefined>"},
      {-3, 0, "<undefined>"},    {99999, 0, "<unknown>"}, {100002, 1, "second"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    RValue exists = CallBuiltin("script_exists", {Real(r.id)});
    EXPECT_EQ(exists.val, r.exists);
    RValue name = CallBuiltin("script_get_name", {Real(r.id)});
    EXPECT_EQ(Text(name), r.name);
    RValue_Free(&name);
  }
  // A method names its script.
  RValue method;
  Method_Bind(&method, nullptr, 100002, nullptr, nullptr);
  RValue name = CallBuiltin("script_get_name", {method});
  EXPECT_EQ(Text(name), "second");
  RValue_Free(&name);
}

TEST_F(ScriptsTest, MethodPrototypeToStringNamesTheMethod) {
  LoadGame();
  RValue method;
  Method_Bind(&method, nullptr, 100000, nullptr, nullptr);
  ASSERT_EQ(method.Kind(), kKindObject);
  EXPECT_EQ(method.pObj->prototype, Script_MethodPrototype());
  bool found = false;
  // Looked up on the prototype itself, which the bound method shares, and then called below with
  // the method object as self.
  RValue* toString = Object_GetMemberIfExists(Script_MethodPrototype(), "toString", &found);
  ASSERT_TRUE(found);
  RValue result;
  RValue_SetUndefined(&result);
  CallMethod(reinterpret_cast<CInstance*>(method.pObj), nullptr, &result, 0, toString, nullptr);
  // The name comes out without its stored prefix, as Script_GetName gives it.
  EXPECT_EQ(Text(result), "function first");
  RValue_Free(&result);
}

}  // namespace

}  // namespace scripts_test
