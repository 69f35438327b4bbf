// The input replay built-ins: vnx_record_input_playback(flags), vnx_save_input_playback(file)
// and vnx_input_playback(file), each over the recorder of input_replay.h. None returns a result;
// a refusal is a line on the debug console and never reaches the script.
#pragma once

// Hands the three rows to the registry (their places are the platform group's).
void InputReplay_RegisterBuiltins();
