// The gesture stage: runs the recogniser once a step (newer-format games only, and only while
// some object handles a gesture event), then raises each queued event on the instances that lay
// under the finger and, as the global subtype, on every instance that handles it, with
// event_data holding the event's map. Maps live until the next step's stage.
#pragma once

#include <cstdint>

// Called at the start of the mouse stage.
void Gesture_Step();
// Maps destroyed, recognisers and touches freed, the use count undecided again (shut-down and
// test fixtures).
void Gesture_Reset();
