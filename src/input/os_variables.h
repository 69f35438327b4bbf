// The operating system's built-in variables: os_type, os_device, os_version, os_browser,
// browser_width and browser_height, all read-only reals.
#pragma once

// Appends the six variables to the built-in variable table, in that order. Runs after the
// table's own groups, once per set-up of the table.
void RegisterOSBuiltinVariables();

// The system's version as os_version answers it: major x 65536 + minor of the running kernel,
// -1 when it can't be read.
double OS_GetVersionNumber();
// The same from a kernel release text ("6.1.0-18-amd64" gives 6 x 65536 + 1); -1 when the text
// doesn't begin with "<major>.<minor>".
double OS_VersionFromRelease(const char* release);
