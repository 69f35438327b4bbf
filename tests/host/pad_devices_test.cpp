// Where a controller may be attached: the device nodes SDL finds controllers through, looked for
// under a made-up root.
#include "host/pad_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pad_devices_test {

TEST(PadDeviceNodes, OnlyInputEventJoystickAndRawHidNodesCount) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made under the root; a trailing '/' makes a folder
    bool mayExist;
  };
  const Case cases[] = {
      {"no /dev at all", {}, false},
      {"an empty /dev/input", {"dev/input/"}, false},
      {"only the mouse nodes", {"dev/input/mice", "dev/input/mouse0"}, false},
      {"the by-id links folder alone", {"dev/input/by-id/"}, false},
      {"an event node", {"dev/input/event3"}, true},
      {"a joystick node", {"dev/input/js0"}, true},
      {"a raw HID node", {"dev/hidraw0"}, true},
      {"other nodes in /dev", {"dev/null", "dev/hidden", "dev/snd/"}, false},
      {"an event node's name elsewhere", {"dev/event0", "dev/snd/js0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string root = dir.path();
    test::MakeTree(root, c.files);
    EXPECT_EQ(PadDevices_NodesMayExist(root), c.mayExist);
  }
}

}  // namespace pad_devices_test
