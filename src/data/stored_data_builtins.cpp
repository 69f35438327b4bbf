// Registration of the INI, secure map and high-score built-ins, in one call for the game layer.
#include "data/stored_data_builtins.h"

#include "data/high_score_builtins.h"
#include "data/ini_builtins.h"
#include "data/secure_map.h"

void StoredData_RegisterBuiltins() {
  Ini_RegisterBuiltins();
  SecureMap_RegisterBuiltins();
  HighScore_RegisterBuiltins();
}
