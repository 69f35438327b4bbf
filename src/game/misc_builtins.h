// The miscellaneous built-in group ("Misc.."): events, alarms, variables by name, the collector,
// dates, the game speed, debugging, and the rows of subsystems this runner does not have.
#pragma once

// Registers the group's 95 built-ins in their fixed order; the six collector built-ins only
// when the loaded game has the new behaviour.
void RegisterMiscBuiltins();
