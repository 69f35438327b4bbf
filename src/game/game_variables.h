// The game-level built-in variables that have accessors, handed to the built-in variable table.
#pragma once

// Gives the table this module's getters and setters; done at start-up.
void Game_RegisterVariables();
