// Registration of the built-ins over data a game keeps between runs: INI files, secure map files
// and the high-score table.
#pragma once

void StoredData_RegisterBuiltins();
