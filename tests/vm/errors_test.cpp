// Run-time errors: the context header and long message of a report for each kind of running
// event, the call-stack texts, suppression, the collecting console, the dialog text layout, the
// display of a fatal error and the dialogs' console path when there is no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/dialog.h"
#include "support/assembler.h"
#include "support/script_game.h"
#include "support/capture_console.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

namespace errors_test {

namespace {

// Initialising this constant makes the registration call before main starts the tests.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// Entry 0 named 'mainName' runs the text from its start; entry i + 1 is script i from the
// label of its own name.
class Program : public test::ScriptGame {
 public:
  bool Load(const std::string& mainName, const std::vector<std::string>& scripts,
            const std::string& text) {
    std::vector<test::ScriptDef> defs;
    // The name serves both as the script's name and as its label, so 'text' must hold a label for
    // each script, such as "outer:" for "outer".
    for (const std::string& s : scripts) defs.push_back({s, s});
    return ScriptGame::Load(defs, text, mainName);
  }
};

// Gives a marker text instead of failing when the member cannot be read, so a comparison in a test
// prints what was wrong: "<no struct>" for a value that is no object, "<no string>" for a missing
// or non-string member.
std::string MemberText(const RValue& v, const char* name) {
  if (v.Kind() != kKindObject || v.pObj == nullptr) return "<no struct>";
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(v.pObj, name, &found);
  if (!found || cell == nullptr || cell->Kind() != kKindString || cell->pRefString == nullptr) {
    return "<no string>";
  }
  return cell->pRefString->text;
}

// F_Stack adds one text to each list per call, in the same order, so the two lists can be compared
// as a whole. SetUp empties them.
std::vector<std::string> g_callstacks;
std::vector<std::string> g_signalSafeStacks;

// The signal-safe writer's output, read back from a temporary file.
std::string SignalSafeCallstack() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return "<no temporary file>";
  // The writer takes a bare file descriptor, so its output does not pass through the buffer of
  // 'f'. The rewind is needed before reading because writing left the file position at the end.
  CallstackWriteSignalSafe(fileno(f));
  std::rewind(f);
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// stack(): records the call-stack texts as the running code sees them.
void F_Stack(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Both texts are taken within one call, while the same frames are active.
  g_callstacks.push_back(CallstackText());
  g_signalSafeStacks.push_back(SignalSafeCallstack());
  RValue_SetUndefined(&result);
}

const BuiltinDef kProbes[] = {{"stack", F_Stack, 0}};

class ErrorsTest : public ::testing::Test {
 protected:
  // The error switches, the event context and the built-in table are global and would carry over
  // from an earlier test. The table is cleared before the internal built-ins and the probe are
  // registered, since clearing it later would remove them again.
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_ErrorEventContext = ErrorEventContext{};
    g_callstacks.clear();
    g_signalSafeStacks.clear();
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    CodeRegisterBuiltins(kProbes, 1);
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorEventContext = ErrorEventContext{};
    // Checked after each test, also when an exception ended the run: unwinding must leave no
    // current frame and give back all the stack cells.
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
    CodeClearBuiltins();
  }

  // Runs 'text' as code named 'name'; the error struct it raised, or undefined.
  RValue RaisedBy(const std::string& name, const std::string& text,
                  const std::vector<std::string>& scripts = {}) {
    // The result starts as undefined, so a run that raises nothing, or a program that fails to
    // load, does not pass the callers' check for an error struct.
    RValue raised;
    RValue_SetUndefined(&raised);
    Program p;
    if (!p.Load(name, scripts, text)) {
      ADD_FAILURE() << p.error();
      return raised;
    }
    try {
      VM_RunCode(p.main(), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    } catch (QBKXLException& e) {
      raised = e.value;
    }
    return raised;
  }
};

// Raises the run-time error "404" (a number argument: its text is made by the built-in).
const char* const kFail = "push.d 404\nconv.d.v\ncall.i $FAIL 1\npopz.v\nexit.i\n";

// ---- Context of a report ----

TEST_F(ErrorsTest, LongMessageCarriesTheHeaderOfTheRunningEvent) {
  // The context is set by the test, while the code name comes from the loaded program; a report
  // combines the two.
  struct Row {
    const char* name;
    ErrorEventContext context;
    const char* codeName;
    const char* expected;
  };
  ErrorEventContext step;
  step.eventKind = 3;
  step.eventName = "Step Event";
  step.objectName = "obj_player";
  ErrorEventContext timeline;
  timeline.eventKind = kErrorEventTimeline;
  timeline.subtype = 30;
  timeline.timelineName = "tl_intro";
  ErrorEventContext room;
  room.eventKind = kErrorEventRoomCreation;
  room.roomName = "rm_start";
  ErrorEventContext vertex;
  vertex.eventKind = kErrorEventShader;
  vertex.shaderName = "sh_glow";
  // Copied after the shader name is set, so the two shader rows differ in the stage alone.
  ErrorEventContext fragment = vertex;
  fragment.fragmentStage = true;
  // In an object event the action number is the number ending the code name, 2 for
  // "kxl_Object_obj_player_Step_2", and 1 when the name has no such form. A timeline report keeps
  // action 1 although its code name ends in 30; the moment 30 comes from the context's subtype.
  // The room and shader reports have a blank line before the stack lines, the others have none.
  const Row rows[] = {
      {"object event, action number from the code name", step, "kxl_Object_obj_player_Step_2",
       "ERROR in\naction number 2\nof Step Event\nfor object obj_player:\n\n\n404\n"
       "at kxl_Object_obj_player_Step_2\n"},
      {"object event, other code names give action 1", step, "helper",
       "ERROR in\naction number 1\nof Step Event\nfor object obj_player:\n\n\n404\nat helper\n"},
      {"timeline moment", timeline, "kxl_Timeline_tl_intro_30",
       "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\n404\n"
       "at kxl_Timeline_tl_intro_30\n"},
      {"room creation code", room, "kxl_RoomCreate_rm_start",
       "FATAL ERROR in Room Creation Code for room rm_start\n\n\n404\n\n"
       "at kxl_RoomCreate_rm_start\n"},
      {"vertex shader", vertex, "shader",
       "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\n404\n\nat shader\n"},
      {"fragment shader", fragment, "shader",
       "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\n404\n\n"
       "at shader\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Must be set before the run, because the header is built while the error is being raised.
    g_ErrorEventContext = r.context;
    RValue raised = RaisedBy(r.codeName, kFail);
    ASSERT_TRUE(Exception_IsErrorStruct(&raised));
    EXPECT_EQ(MemberText(raised, "message"), "404");
    EXPECT_EQ(MemberText(raised, "longMessage"), r.expected);
    // The struct's script member holds the full code name, not the object, room or shader name
    // from the header.
    EXPECT_EQ(MemberText(raised, "script"), r.codeName);
  }
}

TEST_F(ErrorsTest, ErrorOutsideAnyCodeHasTheHeaderAloneAndAnUnknownScript) {
  g_ErrorEventContext.eventKind = 8;
  g_ErrorEventContext.eventName = "Draw Event";
  g_ErrorEventContext.objectName = "obj";
  try {
    ReportError("bad %s %d", "value", 7);
    // Reached if the report comes back instead of throwing, which would otherwise let the test
    // pass without checking anything.
    FAIL() << "the report returned";
  } catch (QBKXLException& e) {
    EXPECT_EQ(MemberText(e.value, "message"), "bad value 7");
    // With no frame there are no "at" lines, and the long message ends right after the text
    // without a line break.
    EXPECT_EQ(MemberText(e.value, "longMessage"),
              "ERROR in\naction number 1\nof Draw Event\nfor object obj:\n\n\nbad value 7");
    EXPECT_EQ(MemberText(e.value, "script"), "unknown");
  }
}

TEST_F(ErrorsTest, ReportTextIsCutAt1023Characters) {
  const std::string longText(3000, 'x');
  try {
    ReportErrorText(longText.c_str());
    FAIL() << "the report returned";
  } catch (QBKXLException& e) {
    // The first 1023 of the 3000 characters remain, and the error is still raised with the
    // shortened text.
    EXPECT_EQ(MemberText(e.value, "message"), std::string(1023, 'x'));
  }
}

// ---- Call stacks ----

TEST_F(ErrorsTest, CallstackTextListsEveryFrameInnermostFirst) {
  // Outside any frame this text has no line break, while the signal-safe writer ends the same text
  // with one, as the last check shows. Within frames both end each line with a break.
  EXPECT_EQ(CallstackText(), "allocated_outside_vm:-1");
  Program p;
  // The main code calls stack() twice, first directly and then through outer and inner, which
  // gives one text with a single frame and one with three. The lines read -1 because the assembled
  // code has no line table.
  ASSERT_TRUE(p.Load("main", {"outer", "inner"},
                     "call.i stack 0\npopz.v\ncall.i outer 0\npopz.v\nexit.i\n"
                     "outer:\ncall.i inner 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
                     "inner:\ncall.i stack 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n"))
      << p.error();
  VM_RunCode(p.main(), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(g_callstacks, (std::vector<std::string>{"main:-1\n", "inner:-1\nouter:-1\nmain:-1\n"}));
  // The crash handler's writer gives the same lines without allocating.
  EXPECT_EQ(g_signalSafeStacks, g_callstacks);
  EXPECT_EQ(SignalSafeCallstack(), "allocated_outside_vm:-1\n");
}

TEST_F(ErrorsTest, StackLinesOfAnErrorFollowTheFrameWalk) {
  // The error is raised in the innermost of three frames, so the trace has callers to list behind
  // it.
  RValue raised = RaisedBy("main", "call.i outer 0\npopz.v\nexit.i\n"
                                   "outer:\ncall.i inner 0\npopz.v\nexit.i\n"
                                   "inner:\n" + std::string(kFail),
                           {"outer", "inner"});
  ASSERT_TRUE(Exception_IsErrorStruct(&raised));
  bool found = false;
  RValue* trace = Object_GetMemberIfExists(raised.pObj, "stacktrace", &found);
  ASSERT_TRUE(found && trace->Kind() == kKindArray);
  std::vector<std::string> lines;
  // The array items are read as strings without a check of their kind. The first carries a line
  // number, the callers are bare names.
  for (int32_t i = 0; i < trace->pArray->length; ++i) lines.push_back(trace->pArray->Item(i)->pRefString->text);
  // The running code's line, then the callers its call headers name.
  EXPECT_EQ(lines, (std::vector<std::string>{"inner (line -1)", "outer", "main"}));
}

// ---- Suppression ----

TEST_F(ErrorsTest, SuppressedReportsOnlyRaiseTheFlag) {
  g_SuppressErrors = true;
  // A suppressed report returns to its caller, so code after a ReportError call does run in this
  // mode.
  EXPECT_NO_THROW(ReportError("ignored %d", 1));
  EXPECT_TRUE(g_ErrorRaised);
}

TEST_F(ErrorsTest, SuppressedVMErrorFinishesTheRunningCode) {
  test::CaptureConsole runtime;
  g_pRuntimeConsole = &runtime;
  g_SuppressErrors = true;
  Program p;
  // The first instruction pops a value that was not pushed, which raises the error. Suppression
  // keeps it from being thrown, but the code still ends there: "after" is not printed.
  ASSERT_TRUE(p.Load("main", {}, "popz.v\npush.s \"after\"\nconv.s.v\ncall.i $PRINT 1\npopz.v\nexit.i\n"))
      << p.error();
  EXPECT_NO_THROW(VM_RunCode(p.main(), nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  // The console is a local object, so the global pointer is dropped before it goes out of scope.
  g_pRuntimeConsole = nullptr;
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(runtime.text, "");
}

// ---- Collecting console ----

TEST_F(ErrorsTest, ErrStreamConsoleGrowsAndKeepsEverything) {
  TErrStreamConsole console;
  EXPECT_EQ(console.Capacity(), TErrStreamConsole::kInitialCapacity);
  std::string expected;
  // Each line has 101 characters: 5 for "line ", 4 digits, a space, 90 letters and the break. That
  // makes 202000 in total, and the letter changes from line to line, so text lost or misplaced
  // while the buffer grows would show in the comparison.
  for (int i = 0; i < 2000; ++i) {
    console.Output("line %04d %s\n", i, std::string(90, 'a' + i % 26).c_str());
    // Pads the number to four digits by hand, as %04d does: 7 becomes "0007" and 123 becomes
    // "0123".
    expected += "line " + std::string(i < 10 ? "000" : i < 100 ? "00" : i < 1000 ? "0" : "") +
                std::to_string(i) + " " + std::string(90, 'a' + i % 26) + "\n";
  }
  EXPECT_EQ(std::string(console.Text()), expected);
  EXPECT_GT(console.Capacity(), TErrStreamConsole::kInitialCapacity);
  // One formatted output is cut at its 16 KB buffer; an appended text is not.
  TErrStreamConsole cut;
  // Of the 20000 characters 16383 remain, one byte of the buffer going to the terminator. The
  // append then adds its full 20000 behind them, 36383 together.
  cut.Output("%s", std::string(20000, 'z').c_str());
  EXPECT_EQ(std::strlen(cut.Text()), static_cast<size_t>(TErrStreamConsole::kFormatBytes - 1));
  cut.Append(std::string(20000, 'y').c_str());
  EXPECT_EQ(std::strlen(cut.Text()), static_cast<size_t>(TErrStreamConsole::kFormatBytes - 1 + 20000));
}

// ---- Dialog text ----

TEST_F(ErrorsTest, DialogTextLayout) {
  // The layout starts with this ruled head even for an empty text: 43 underscores between two line
  // ends, 47 characters.
  const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
  // A CR and LF next to each other, in either order, count as one line end and come out as CR LF.
  // A blank line therefore survives when written as two CR LF pairs, but two bare LF collapse into
  // one line end.
  const struct {
    const char* name;
    const char* text;
    std::string expected;
  } rows[] = {
      {"tab between letters", "a\tb", head + "a       b"},
      {"LF ends a line", "one\ntwo", head + "one\r\ntwo"},
      {"CR LF is one line end", "one\r\ntwo", head + "one\r\ntwo"},
      {"LF CR is one line end", "one\n\rtwo", head + "one\r\ntwo"},
      {"blank line as CR LF CR LF survives", "one\r\n\r\ntwo", head + "one\r\n\r\ntwo"},
      {"blank line as LF LF is lost", "one\n\ntwo", head + "one\r\ntwo"},
      {"empty", "", head},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ErrorDialogText(r.text), r.expected);
  }
  // Tabs widen the text; the layout is cut at 2 x length + 256 bytes less the terminator.
  const std::string tabs(100, '\t');
  // For 100 tabs the limit is 2 x 100 + 256 = 456 bytes, which leaves 455 characters, the head
  // included.
  EXPECT_EQ(ErrorDialogText(tabs.c_str()).size(), 2 * tabs.size() + 255);
}

// ---- Showing a fatal error ----

class ErrorShowTest : public ::testing::Test {
 protected:
  // The shown flag must start false, since ErrorShow ignores a fatal error once one was shown.
  // GameStateRequest starts at -1 so that the -400 written by ErrorShow can be told apart, and the
  // empty backend selects the standard-error path.
  void SetUp() override {
    g_FatalErrorShown = false;
    g_ErrorOccurred = false;
    g_ShowErrorDialogs = true;
    g_ErrorHeadless = false;
    g_SuppressErrors = false;
    GameStateRequest = -1;
    g_DialogBackend = DialogBackend{};
    g_pOutputConsole = &output_;
  }
  void TearDown() override {
    // The console is a member of the fixture, so the global pointer must not outlive the test.
    g_pOutputConsole = nullptr;
    g_FatalErrorShown = false;
    g_DialogBackend = DialogBackend{};
  }
  test::CaptureConsole output_;
};

TEST_F(ErrorShowTest, FirstFatalErrorIsShownLoggedAndEndsTheGame) {
  testing::internal::CaptureStderr();
  ErrorShow("first\tproblem");
  ErrorShow("second problem");
  const std::string err = testing::internal::GetCapturedStderr();
  // The second call leaves no trace here or in the log. Standard error gets the dialog layout with
  // the tab widened and the head in front, while the log and g_ErrorLast keep the text as it was
  // passed.
  EXPECT_EQ(err, "Code Error\n\r\n" + std::string(43, '_') + "\r\nfirst       problem\n");
  EXPECT_EQ(output_.text, "ERROR!!! :: first\tproblem\n");
  ASSERT_NE(g_ErrorLast, nullptr);
  EXPECT_STREQ(g_ErrorLast->text, "first\tproblem");
  EXPECT_TRUE(g_ErrorOccurred);
  EXPECT_TRUE(g_FatalErrorShown);
  EXPECT_EQ(GameStateRequest, -400);
}

TEST_F(ErrorShowTest, NoErrorsAndHeadlessStillLogButShowNoDialog) {
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode == 0 ? "-noerrors" : "-headless");
    // Without this reset the second round would be ignored as a repeated fatal error and its log
    // would stay empty.
    g_FatalErrorShown = false;
    output_.text.clear();
    // One switch is tried at a time: round 0 turns dialogs off without headless, round 1 leaves
    // them on and sets headless. Either alone must silence standard error.
    g_ShowErrorDialogs = mode != 0;
    g_ErrorHeadless = mode != 0;
    testing::internal::CaptureStderr();
    ErrorShow("quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output_.text, "ERROR!!! :: quiet\n");
    EXPECT_EQ(GameStateRequest, -400);
  }
}

int32_t g_backendCalls = 0;
bool g_backendAllowIgnore = true;
std::string g_backendText;

// Records what it was given and answers Ignore, the opposite of the default answer without a
// backend, so the caller's result shows which of the two decided.
int32_t BackendDialog(const char* text, bool allowIgnore) {
  ++g_backendCalls;
  g_backendText = text;
  g_backendAllowIgnore = allowIgnore;
  return kErrorDialogIgnore;
}

void BackendMessageBox(const char* caption, const char* text) {
  ++g_backendCalls;
  // Caption and text are joined with a bar so that one comparison checks both and their order.
  g_backendText = std::string(caption) + "|" + text;
}

TEST_F(ErrorShowTest, DialogsUseAnInstalledBackendAndAnswerAtOnceWithoutOne) {
  // Without a backend nothing waits: the text goes to standard error.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ErrorFormatForDialog("boom", true));  // Abort is the default answer
  // ShowMessageBox is passed the text alone and takes its caption from this global, which the end
  // of the test empties again.
  g_DialogCaption = "My Game";
  ShowMessageBox("Unable to find game!!");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Code Error\n\r\n" + std::string(43, '_') + "\r\nboom\nMy Game\nUnable to find game!!\n");

  g_backendCalls = 0;
  g_DialogBackend.errorDialog = BackendDialog;
  g_DialogBackend.messageBox = BackendMessageBox;
  EXPECT_FALSE(ErrorFormatForDialog("boom", true));  // the backend answered Ignore
  EXPECT_TRUE(g_backendAllowIgnore);
  // The backend gets the finished layout with its head, not the raw text. A message box, by
  // contrast, passes its text unchanged.
  EXPECT_EQ(g_backendText, "\r\n" + std::string(43, '_') + "\r\nboom");
  ShowMessageBox("hello");
  EXPECT_EQ(g_backendText, "My Game|hello");
  ErrorShow("fatal");  // a fatal show never offers Ignore
  // The earlier dialog left this flag true, so false can come just from the fatal show.
  EXPECT_FALSE(g_backendAllowIgnore);
  // One error dialog, one message box and one fatal show, the last through the same errorDialog
  // hook as the first.
  EXPECT_EQ(g_backendCalls, 3);
  g_DialogCaption = "";
}

}  // namespace

}  // namespace errors_test
