// When the sound-card driver is worth starting: a card's PCM node or a configuration that may
// name another device, looked for under a made-up root; and when the sndio driver is: a server's
// socket folder or a device named for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_output.h"
#include "support/temp_dir.h"

namespace audio_host_test {

namespace fs = std::filesystem;

TEST(AudioHostSoundCard, PlaysOnlyWithACardOrAConfiguration) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made under the root; a trailing '/' makes a folder
    const char* home;
    const char* configHome;
    bool mayPlay;
  };
  const Case cases[] = {
      {"nothing at all", {}, "/home/u", "", false},
      {"an empty /dev/snd", {"dev/snd/"}, "/home/u", "", false},
      {"only control and timer nodes", {"dev/snd/controlC0", "dev/snd/timer"}, "/home/u", "",
       false},
      {"a playback node", {"dev/snd/pcmC0D0p"}, "/home/u", "", true},
      {"a capture node", {"dev/snd/pcmC1D0c"}, "", "", true},
      {"the system's configuration", {"etc/asound.conf"}, "/home/u", "", true},
      {"a plug-in folder", {"etc/alsa/conf.d/"}, "/home/u", "", true},
      {"the state folder's plug-ins", {"var/lib/alsa/conf.d/"}, "", "", true},
      {"the user's .asoundrc", {"home/u/.asoundrc"}, "/home/u", "", true},
      {"another user's .asoundrc", {"home/v/.asoundrc"}, "/home/u", "", false},
      {"the default config home", {"home/u/.config/alsa/asoundrc"}, "/home/u", "", true},
      {"a config home of its own", {"cfg/alsa/asoundrc"}, "/home/u", "/cfg", true},
      {"the default one when another is set", {"home/u/.config/alsa/asoundrc"}, "/home/u",
       "/cfg", false},
      {"no home", {"home/u/.asoundrc"}, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string root = dir.path();
    test::MakeTree(root, c.files);
    EXPECT_EQ(AudioHost_SoundCardMayPlay(root, c.home, c.configHome), c.mayPlay);
  }
}

TEST(AudioHostSndio, KeptOnlyWhereAServerMayListen) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // made under the root
    uint32_t uid;
    const char* audioDevice;
    bool mayRun;
  };
  const Case cases[] = {
      {"nothing at all", {}, 1000, "", false},
      {"the user's socket folder", {"tmp/sndio-1000"}, 1000, "", true},
      {"another user's socket folder", {"tmp/sndio-1001"}, 1000, "", false},
      {"the shared socket folder", {"tmp/sndio"}, 0, "", true},
      {"a device named in the environment", {}, 1000, "snd@host/0", true},
      {"an unrelated folder in tmp", {"tmp/sndiox"}, 1000, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string root = dir.path();
    for (const std::string& folder : c.folders) fs::create_directories(root + "/" + folder);
    EXPECT_EQ(AudioHost_SndioServerMayRun(root, c.uid, c.audioDevice), c.mayRun);
  }
}

}  // namespace audio_host_test
