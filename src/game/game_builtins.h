// The game group's query built-ins: the collision, placement and instance queries, the geometry
// and distance built-ins and instance_id_get. The group's room-flow and game-flow names are
// registered by GameFlow_RegisterBuiltins, its motion and lifecycle names by their own modules.
#pragma once

// Offers the handlers above to the built-in table (RegisterAllBuiltins lays them out).
void RegisterGameBuiltins();
