/*
 * Runs a whole game inside the test process. SetUp resets the global run flags and queues an init
 * script in the writer, a test adds its own content to the same writer, and Start builds the image
 * and takes it through the load passes to the first room. Event code and test then share one
 * global string, which the log helpers read back. TearDown unloads the game only if Start got as
 * far as installing an image.
 */
#include "support/loaded_game.h"

#include "game/data_file.h"
#include "instance/event_lists.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "game/run_flow.h"
#include "instance/timelines.h"
#include "host/process_state.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/game_image.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace test {

// The text is pasted between the quotes as it stands, with no escaping here.
std::string LogCode(const std::string& text) {
  return "push.v global.log\npush.s \"" + text + "\"\nadd.s.v\npop.v.v global.log\n";
}

void EndAndUnloadGame() {
  Run_EndGame();
  Run_FreeAllInstances();
  GC_WaitForThread();  // the game end's collection hands its frees to the collector thread
  GC_ProcessDecRefList();  // and leaves the strings and arrays it freed for the main thread
  Room_FreeAll();
  Object_FreeEventLists();
  Object_FreeAll();
  TimeLine_FreeAll();
  InstanceRegistry_Clear();
  UnloadGame();
  CodeClearTable();
  Code_Unload();
}

void LoadedGameTest::SetUp() {
  g_SuppressErrors = false;
  g_ErrorRaised = false;
  GameStateRequest = kGameStateRunning;
  g_RunningFlag = true;
  g_ExitCode = 0;
  // Gives global.log a string before any LogCode snippet reads and extends it.
  w_.AddGlobalInit(w_.AddCode("gml_init", "push.s \"\"\npop.v.s global.log\nexit.i\n"));
}

void LoadedGameTest::TearDown() {
  if (loaded_) EndAndUnloadGame();
  GameStateRequest = kGameStateRunning;
}

void LoadedGameTest::Start(void (*betweenPasses)()) {
  const std::vector<uint8_t> bytes = w_.Build();
  ASSERT_FALSE(bytes.empty()) << w_.error();
  InstallGameImage(bytes);
  // Set before the first check that can fail, because an ASSERT leaves Start early and TearDown
  // must still unload what was installed.
  loaded_ = true;
  ASSERT_TRUE(GameFile_ReadHeader(g_GameFile.image, g_GameFile.size));
  if (betweenPasses != nullptr) betweenPasses();
  ASSERT_TRUE(GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size));
  ASSERT_TRUE(Script_Prepare());
  ASSERT_TRUE(Object_Prepare());
  Run_StartGame();
}

std::string LoadedGameTest::GlobalLog() {
  const RValue* v = &g_pGlobalObject->slots[VariableFindOrAddGlobalId("log")];
  if (v->Kind() != kKindString || v->pRefString == nullptr || v->pRefString->text == nullptr) {
    return "<no log>";
  }
  return v->pRefString->text;
}

std::string LoadedGameTest::TakeLog() {
  const std::string text = GlobalLog();
  RValue* v = &g_pGlobalObject->slots[VariableFindOrAddGlobalId("log")];
  // The text is already copied out, so the old string can be released before its slot is
  // overwritten.
  RValue_Release(v);
  *v = StringValue("");
  return text;
}

CInstance* LoadedGameTest::InstanceOf(int32_t object) {
  CRoom* room = Room_Current();
  if (room == nullptr) return nullptr;
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    if (i->objectIndex == object) return i;
  }
  return nullptr;
}

std::vector<int32_t> LoadedGameTest::ActiveIds() {
  std::vector<int32_t> ids;
  CRoom* room = Room_Current();
  if (room == nullptr) return ids;
  // The cap ends the walk even if a broken list links back on itself.
  for (CInstance* i = room->ActiveFirst(); i != nullptr && ids.size() < 100000; i = CRoom::ActiveNext(i)) {
    ids.push_back(i->id);
  }
  return ids;
}

}  // namespace test
