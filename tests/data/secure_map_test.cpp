#include "data/secure_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace secure_map_test {

namespace {

bool LowerHex(const std::string& s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The machine value is a fixed function of the identifier: 80 lower-case hexadecimal characters,
// the same for the same text, and a different one for every identifier that differs.
TEST(SecureMap, MachineValueIsAFixedFunctionOfTheIdentifier) {
  const std::string base = "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4";
  const std::string key = DsSecure_BuildMachineKey(base);
  EXPECT_EQ(key.size(), 80u);
  EXPECT_TRUE(LowerHex(key)) << key;
  EXPECT_EQ(DsSecure_BuildMachineKey(base), key);

  std::set<std::string> keys = {key};
  for (size_t i = 0; i < base.size(); ++i) {
    std::string changed = base;
    changed[i] = changed[i] == '0' ? '1' : '0';
    keys.insert(DsSecure_BuildMachineKey(changed));
  }
  keys.insert(DsSecure_BuildMachineKey("NOT SUPPORTED"));
  keys.insert(DsSecure_BuildMachineKey(""));
  EXPECT_EQ(keys.size(), base.size() + 3);
  EXPECT_EQ(DsSecure_MachineKey().size(), 80u);
}

}  // namespace

}  // namespace secure_map_test
