// The instance's built-in variables whose state the world holds (motion, flags, image transform,
// mask, path, timeline, alarms), handed to the built-in variable table.
#pragma once

// Gives the table this module's getters and setters; done at start-up.
void Instance_RegisterVariables();
