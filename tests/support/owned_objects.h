// A fixture for tests that build loose structs and native function objects by hand: the
// variable-name tables exist for the test, and every object made through it is deleted after.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "value/object.h"
#include "value/script_ref.h"
#include "value/variable_names.h"

namespace test {

class OwnedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { VariableTablesInit(16, 16); }
  void TearDown() override {
    for (QBObjectBase* o : owned_) delete o;
    owned_.clear();
    VariableTablesFree();
  }

  QBObjectBase* NewStruct() {
    owned_.push_back(new QBObjectBase(0, kKindUnset));
    return owned_.back();
  }
  // A function object calling 'fn'.
  CScriptRef* NewFunction(ScriptRefNativeFn fn) {
    auto* f = new CScriptRef(0, kKindUnset, false);
    f->nativeFunction = fn;
    owned_.push_back(f);
    return f;
  }

 private:
  std::vector<QBObjectBase*> owned_;
};

}  // namespace test
