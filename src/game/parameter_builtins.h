// parameter_count and parameter_string: the command-line words start-up kept, the program's
// path first.
#pragma once

void Parameter_RegisterBuiltins();
