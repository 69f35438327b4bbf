// Secure map files: a ds_map stored as a text tied to the computer that wrote it. The text is an
// 80-character machine value (hexadecimal, built from the machine identifier) followed by the
// Base64 form of the map's JSON text, its NUL and a 20-byte SHA-1 seal over the machine value and
// that JSON text. A file from another computer has another machine value; a file edited by hand
// breaks the seal; either loads as -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t kSecureHeaderChars = 80;

// The machine value: 80 lower-case hexadecimal characters, the same on every run on one
// computer, built from 'guid' (the machine identifier text).
std::string DsSecure_BuildMachineKey(const std::string& guid);
// The machine value of this computer (from OS_GetMachineGuid), built once.
const std::string& DsSecure_MachineKey();
// True when the first 80 bytes of 'header' equal this computer's machine value.
bool SecureMap_CheckHeader(const char* header);
// The whole secure text of map 'map' ("{ }" as its JSON when the handle names no live map).
std::string SecureMap_BuildText(int32_t map);
// The new map a secure text gives, or -1 when the header is another computer's, the seal does
// not match, or the text is not Base64 of a JSON object. 'size' bytes at 'text'.
int32_t SecureMap_LoadText(const char* text, size_t size);

// Registers ds_map_secure_save, ds_map_secure_load and their buffer forms.
void SecureMap_RegisterBuiltins();
