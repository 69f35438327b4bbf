// The instance's built-in variables that have accessors so far (x, y, id, object_index, depth,
// alarm), handed to the built-in variable table.
#pragma once

// Gives the table this module's getters and setters; done at start-up.
void Instance_RegisterVariables();
