// The camera_* and view_* built-ins: cameras created, destroyed, read and changed by id, their
// matrices as 16-entry arrays, and the eight views of the current room through the view variable
// accessors.
#pragma once

// Registers the camera and view handlers.
void Camera_RegisterBuiltins();
