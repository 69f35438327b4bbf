// The high-score built-ins over the table of platform/high_score_table.h.
#pragma once

// Registers highscore_clear, highscore_add, highscore_name and highscore_value.
void HighScore_RegisterBuiltins();
