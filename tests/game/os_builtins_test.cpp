// The locale-to-language mapping, the URL slash rule and the one-step pause state.
#include "game/os_builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "host/pause_event.h"

namespace os_builtins_test {

namespace {

// Checks three small pieces of OS support: turning a locale name into language and region codes,
// collapsing repeated slashes in a URL, and the pause state that other code requests and the step
// update applies. The first two are tables of inputs and expected strings; the pause test steps
// global state by hand, so its order of calls matters.
TEST(OsLanguage, LocaleNamesMapThroughTheTable) {
  struct Row {
    const char* locale;
    const char* language;
    const char* region;
  };
  // Encoding and modifier suffixes are dropped. Some languages map to another code (km to kh, sr
  // to hr), and an unlisted one gives "--" but keeps its region. "DE_de" shows that the language
  // is matched in any case while the region is returned as written.
  const Row rows[] = {
      {"de_DE.UTF-8", "de", "DE"},   {"de_AT", "de", "AT"},      {"en_GB.UTF-8@euro", "en", "GB"},
      {"pt_BR", "pt", "BR"},         {"zh_TW.Big5", "zh", "TW"}, {"km_KH", "kh", "KH"},
      {"nn_NO", "no", "NO"},         {"sr_RS@latin", "hr", "RS"}, {"ckb_IQ", "ku", "IQ"},
      {"fil_PH", "fil", "PH"},       {"tl_PH", "fil", "PH"},     {"hsb_DE", "dsb", "DE"},
      {"ca_ES", "ca", "ES"},         {"yo_NG", "yo", "NG"},      {"fa_IR", "--", "IR"},
      {"eo", "--", ""},              {"", "--", ""},             {"C", "en", ""},
      {"POSIX", "en", ""},           {"C.UTF-8", "en", ""},      {"DE_de", "de", "de"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OS_LanguageCodeForLocale(row.locale), row.language) << row.locale;
    EXPECT_EQ(OS_RegionCodeForLocale(row.locale), row.region) << row.locale;
  }
}

TEST(OsUrl, SlashPairsCollapseExceptAfterAColon) {
  const std::pair<const char*, const char*> rows[] = {
      {"http://a.org//b", "http://a.org/b"},
      {"http://a.org///b////c", "http://a.org/b/c"},
      {"https:\\\\a.org\\b", "https://a.org/b"},
      {"//x//y", "/x/y"},
      {"http:///x", "http://x"},
      {"mailto:me@x.org", "mailto:me@x.org"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& [url, expected] : rows) EXPECT_EQ(OS_CollapseUrlSlashes(url), expected) << url;
}

TEST(OsPause, ARequestPausesExactlyTheNextStep) {
  // The first update uses up any request left pending and the second ends the pause it would
  // cause, so the test starts unpaused.
  PauseEvent_Update();
  PauseEvent_Update();
  EXPECT_FALSE(OS_IsPaused());
  // Several requests before a step make one pause.
  PauseEvent_Request();
  PauseEvent_Request();
  EXPECT_FALSE(OS_IsPaused());
  PauseEvent_Update();
  EXPECT_TRUE(OS_IsPaused());
  PauseEvent_Update();
  EXPECT_FALSE(OS_IsPaused());
  PauseEvent_Update();
  EXPECT_FALSE(OS_IsPaused());
  // A request while paused pauses the following step again.
  PauseEvent_Request();
  PauseEvent_Update();
  PauseEvent_Request();
  PauseEvent_Update();
  EXPECT_TRUE(OS_IsPaused());
  PauseEvent_Update();
  EXPECT_FALSE(OS_IsPaused());
}

}  // namespace

}  // namespace os_builtins_test
