// The game's score, lives and health with their show flags and caption texts, and the built-in
// variables over them. Lives and health run their Other event (No More Lives, No More Health) on
// every active instance when a write takes them from positive to not positive, never on a write
// that leaves them at or below zero. Main thread only.
#pragma once

#include <cstdint>

struct RefString;

// ---- The game's counters ----
extern int32_t g_Score;        // rounded on write
extern int32_t g_Lives;        // rounded on write
extern double g_Health;
extern bool g_ShowScore;
extern bool g_ShowLives;
extern bool g_ShowHealth;
extern bool g_ShowScoreSet;    // the game wrote show_score (kept in saved games)
// Caption texts (one reference each, null until the game sets one).
extern RefString* g_CaptionScore;
extern RefString* g_CaptionLives;
extern RefString* g_CaptionHealth;

// The values every run starts from: score 0, lives -1, health 100, show_score on, the other
// show flags off, and the captions "Score: '", "Lives: " and "Health: ".
void Score_Reset();
// Releases the caption texts (shut-down).
void Score_FreeCaptions();
// Gives the built-in variable table the rows of score, lives, health, show_* and caption_*.
void Score_RegisterVariables();
