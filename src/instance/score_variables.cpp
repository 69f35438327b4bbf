// The score, lives and health globals and their built-in variable rows: score, lives, health,
// show_score, show_lives, show_health, caption_score, caption_lives and caption_health. The
// new value is stored before an Other event runs, so the event reads it.
#include "instance/score_variables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "instance/event_dispatch.h"
#include "value/builtin_variables.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"

int32_t g_Score = 0;
int32_t g_Lives = -1;
double g_Health = 100.0;
bool g_ShowScore = true;
bool g_ShowLives = false;
bool g_ShowHealth = false;
bool g_ShowScoreSet = false;
RefString* g_CaptionScore = nullptr;
RefString* g_CaptionLives = nullptr;
RefString* g_CaptionHealth = nullptr;

namespace {

constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

constexpr auto Put = &BuiltinVariable_PutReal;
// Nearest integer, ties to even; NaN gives 0 and the rest saturates to the int32 range.
int32_t Rounded(RValue* v) {
  const double d = std::nearbyint(RValueToReal(v));
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (d >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(d);
}
bool AsFlag(RValue* v) { return std::nearbyint(RValueToReal(v)) > 0.5; }

bool GetScore(CInstance*, int32_t, RValue* r) { return Put(r, g_Score); }
bool SetScore(CInstance*, int32_t, RValue* v) { return g_Score = Rounded(v), true; }

bool GetLives(CInstance*, int32_t, RValue* r) { return Put(r, g_Lives); }
bool SetLives(CInstance*, int32_t, RValue* v) {
  const int32_t previous = g_Lives;
  g_Lives = Rounded(v);
  if (previous > 0 && g_Lives < 1) PerformEventAll(kEventOther, kOtherNoMoreLives);
  return true;
}

bool GetHealth(CInstance*, int32_t, RValue* r) { return Put(r, g_Health); }
bool SetHealth(CInstance*, int32_t, RValue* v) {
  const double previous = g_Health;
  g_Health = RValueToReal(v);
  if (previous > 0.0 && g_Health <= 0.0) PerformEventAll(kEventOther, kOtherNoMoreHealth);
  return true;
}

template <bool* Flag>
bool GetShow(CInstance*, int32_t, RValue* r) { return Put(r, *Flag ? 1.0 : 0.0); }
template <bool* Flag>
bool SetShow(CInstance*, int32_t, RValue* v) { return *Flag = AsFlag(v), true; }
bool SetShowScore(CInstance*, int32_t, RValue* v) {
  g_ShowScore = AsFlag(v);
  g_ShowScoreSet = true;
  return true;
}

// A caption reads as a string sharing its text ("" before the game set one).
template <RefString** Caption>
bool GetCaption(CInstance*, int32_t, RValue* r) {
  RValue_SetUndefined(r);
  if (*Caption == nullptr) {
    RValueSetString(r, "");
  } else {
    RValueSetSharedString(r, *Caption);
  }
  return true;
}
// A string value: the caption keeps a new reference to its text and releases the one it held.
// Any other value leaves the caption as it is.
template <RefString** Caption>
bool SetCaption(CInstance*, int32_t, RValue* v) {
  if (v->Kind() != kKindString || v->pRefString == nullptr) return true;
  RefString* next = v->pRefString;
  MemoryManagerLock();
  ++next->refs;
  MemoryManagerUnlock();
  RefString* previous = *Caption;
  *Caption = next;
  if (previous != nullptr) RefString_Release(previous);
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"score", GetScore, SetScore},
    {"lives", GetLives, SetLives},
    {"health", GetHealth, SetHealth},
    {"show_score", GetShow<&g_ShowScore>, SetShowScore},
    {"show_lives", GetShow<&g_ShowLives>, SetShow<&g_ShowLives>},
    {"show_health", GetShow<&g_ShowHealth>, SetShow<&g_ShowHealth>},
    {"caption_score", GetCaption<&g_CaptionScore>, SetCaption<&g_CaptionScore>},
    {"caption_lives", GetCaption<&g_CaptionLives>, SetCaption<&g_CaptionLives>},
    {"caption_health", GetCaption<&g_CaptionHealth>, SetCaption<&g_CaptionHealth>},
};

}  // namespace

namespace {

void SetCaptionText(RefString** caption, const char* text) {
  RefString* previous = *caption;
  *caption = text != nullptr ? RefString_Create(text, static_cast<int32_t>(std::strlen(text))) : nullptr;
  if (previous != nullptr) RefString_Release(previous);
}

}  // namespace

void Score_Reset() {
  g_Score = 0;
  g_Lives = -1;
  g_Health = 100.0;
  g_ShowScore = true;
  g_ShowLives = false;
  g_ShowHealth = false;
  g_ShowScoreSet = false;
  SetCaptionText(&g_CaptionScore, "Score: '");
  SetCaptionText(&g_CaptionLives, "Lives: ");
  SetCaptionText(&g_CaptionHealth, "Health: ");
}

void Score_FreeCaptions() {
  SetCaptionText(&g_CaptionScore, nullptr);
  SetCaptionText(&g_CaptionLives, nullptr);
  SetCaptionText(&g_CaptionHealth, nullptr);
}

void Score_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
