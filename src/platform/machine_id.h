// The machine identifier: the system's machine id ("/etc/machine-id", else
// "/var/lib/dbus/machine-id") as a GUID-shaped text, the same on every run on one computer.
#pragma once

#include <string>

// The identifier as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case hexadecimal), or
// "NOT SUPPORTED" when neither file holds 32 hexadecimal digits.
std::string OS_GetMachineGuid();
// The same, formatted from the text of a machine-id file ('text' may end in a line feed).
std::string MachineId_FormatGuid(const std::string& text);
