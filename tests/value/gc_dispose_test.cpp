// A struct's "dispose" member as the collector runs it: in the dispose pass, before anything of
// the cycle is freed, once per death. The method may store 'self' (the struct lives on and is
// freed once, later) or read other dead objects (they are still whole). Each test runs with the
// sweep freeing on the main thread and through the collector thread's batch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gc_test_object.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/variable_names.h"

namespace gc_dispose_test {

namespace {

using gctest::Freed;
using gctest::Make;
using gctest::MakeGlobal;
using gctest::TestObject;

// What the installed "script" does when a dispose member is called.
enum class Script { kCount, kStoreSelf, kReadData };

Script g_script = Script::kCount;
QBObjectBase* g_root = nullptr;           // where kStoreSelf keeps 'self'
std::map<QBObjectBase*, int> g_calls;     // dispose calls per self
std::vector<std::string> g_read;          // what kReadData found

// The dispose method of every test struct: a native function, called with the struct as self.
void DisposeScript(RValue& result, CInstance* selfArg, CInstance* other, int32_t argc, RValue* args) {
  auto* self = reinterpret_cast<QBObjectBase*>(selfArg);
  EXPECT_EQ(argc, 0);
  ++g_calls[self];
  if (g_script == Script::kStoreSelf) g_root->AddObjectMember("kept", self, kFlagsAllMember);
  if (g_script == Script::kReadData) {
    bool found = false;
    RValue* data = Object_GetMemberIfExists(self, "data", &found);
    if (found && data->Kind() == kKindArray && data->pArray->length > 0 &&
        data->pArray->Item(0)->Kind() == kKindString) {
      g_read.emplace_back(data->pArray->Item(0)->pRefString->text);
    }
  }
}

QBObjectBase* NewStruct() { return QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false); }

// A struct whose "dispose" member is a function object.
QBObjectBase* NewDisposable() {
  QBObjectBase* function = QBObjectBase_Alloc(0, kKindUnset, kObjectKindFunction, false);
  static_cast<CScriptRef*>(function)->nativeFunction = &DisposeScript;
  QBObjectBase* s = NewStruct();
  s->AddObjectMember("dispose", function, kFlagsAllMember);
  return s;
}

// An array whose item 0 is the string 'text'.
RefDynamicArrayOfRValue* NewData(const char* text) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  EXPECT_TRUE(array->Resize(1));
  RValueSetString(array->Item(0), text);
  return array;
}

// Stores 'array' in 's's member "data", handing over the array's creation reference.
void GiveData(QBObjectBase* s, RefDynamicArrayOfRValue* array) {
  RValue v{};
  v.kind = kKindArray;
  v.pArray = array;
  s->AddValueMember("data", &v, kFlagsAllMember);
  RValue_Free(&v);
}

bool IsFreed(const QBObjectBase* o) { return o->tableIndex == -1; }

class GCDispose : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    gctest::ClearLog();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = GetParam();
    g_GameRunning = true;
    g_script = Script::kCount;
    g_calls.clear();
    g_read.clear();
  }
  void TearDown() override {
    g_GameRunning = false;
    EXPECT_TRUE(GC_Validate());
    EXPECT_EQ(gctest::FreeEverything(), 0);  // and LeakSanitizer finds nothing at exit
    VariableTablesFree();
  }
};

INSTANTIATE_TEST_SUITE_P(Threading, GCDispose, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Batch" : "MainThread"; });

TEST_P(GCDispose, StoringSelfKeepsTheStructUsableAndItIsFreedOnceAfterItsNextDeath) {
  g_root = MakeGlobal();
  QBObjectBase* s = NewDisposable();
  s->AddRealMember("hp", 5.0, kFlagsAllMember);
  g_script = Script::kStoreSelf;

  GC_Collect();  // first death: dispose stores self
  EXPECT_EQ(g_calls[s], 1);
  ASSERT_FALSE(IsFreed(s));
  EXPECT_EQ(s->FindMemberByName("hp")->val, 5.0);
  s->AddRealMember("hp", 6.0, kFlagsAllMember);

  GC_Collect();  // reachable through the root: kept, no call, the dispose bit cleared by marking
  EXPECT_EQ(g_calls[s], 1);
  ASSERT_FALSE(IsFreed(s));
  EXPECT_EQ(s->flags & kObjectFlagDisposed, 0u);
  EXPECT_EQ(s->FindMemberByName("hp")->val, 6.0);

  g_script = Script::kCount;
  g_root->AddNullMember("kept", kFlagsAllMember);  // second death
  const int32_t pooled = QBObjectBase_PoolCount(kObjectKindStruct);
  GC_Collect();
  EXPECT_EQ(g_calls[s], 2);
  EXPECT_FALSE(IsFreed(s));  // the cycle ended at the dispose pass
  GC_Collect();
  EXPECT_EQ(g_calls[s], 2);
  EXPECT_TRUE(IsFreed(s));
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), pooled + 1);
  GC_Collect();  // nothing left to free twice
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), pooled + 1);
  EXPECT_EQ(g_calls[s], 2);
}

// The objects a dispose reads sit below it in the table, so a sweep in table order would free
// them first: the array it reads and the prototype that holds the method.
TEST_P(GCDispose, DisposeReadsOtherDeadObjectsBeforeAnyIsFreed) {
  MakeGlobal();
  RefDynamicArrayOfRValue* ownData = NewData("own");
  QBObjectBase* own = NewDisposable();  // its function object sits below it too
  GiveData(own, ownData);
  RefDynamicArrayOfRValue* heirData = NewData("inherited");
  QBObjectBase* proto = NewDisposable();
  QBObjectBase* heir = NewStruct();
  heir->prototype = proto;
  GiveData(heir, heirData);
  TestObject* bystander = Make(7);  // unrelated garbage
  ASSERT_LT(ownData->tableIndex, own->tableIndex);
  ASSERT_LT(proto->tableIndex, heir->tableIndex);
  ASSERT_LT(heirData->tableIndex, heir->tableIndex);
  g_script = Script::kReadData;

  GC_Collect();
  EXPECT_EQ(g_calls[own], 1);
  EXPECT_EQ(g_calls[heir], 1);
  EXPECT_EQ(g_calls[proto], 1);  // the prototype is a dead struct with a dispose of its own
  EXPECT_EQ(g_read, (std::vector<std::string>{"own", "inherited"}));
  EXPECT_FALSE(Freed(7));  // nothing is swept in a cycle that ran a dispose
  EXPECT_FALSE(IsFreed(ownData));
  (void)bystander;

  GC_Collect();
  EXPECT_TRUE(Freed(7));
  EXPECT_TRUE(IsFreed(own));
  EXPECT_TRUE(IsFreed(heir));
  EXPECT_EQ(g_calls[own] + g_calls[heir] + g_calls[proto], 3);
}

TEST_P(GCDispose, NoDisposeRunsWhileTheGameIsNotRunning) {
  MakeGlobal();
  QBObjectBase* s = NewDisposable();
  g_GameRunning = false;  // shut-down collections run no script
  GC_Collect();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(IsFreed(s));
}

}  // namespace

}  // namespace gc_dispose_test
