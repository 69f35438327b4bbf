// Secure map texts: the machine value, the seal, and the file built-ins over them. The machine
// value scrambles the identifier by a rule of this runner's own (a three-digit code from the
// identifier's bytes, inserted at a position taken from them), then interleaves the SHA-1 words of
// the scrambled text and of the code, so only this runner on this computer reads its files.
#include "data/secure_map.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "data/buffer_table.h"
#include "data/ibuffer.h"
#include "data/json_map.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/hash.h"
#include "platform/machine_id.h"
#include "platform/memory_manager.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

constexpr int32_t kSealBytes = 20;

// SHA-1 of 'length' bytes, as its five chaining words.
void Sha1Words(const void* bytes, uint32_t length, uint32_t (&words)[5]) {
  SHA1Context c;
  SHA1Reset(&c);
  SHA1Input(&c, bytes, length);
  SHA1Result(&c);
  std::memcpy(words, c.intermediateHash, sizeof(words));
}

// The seal of a JSON text (with its NUL): SHA-1 of machine value, text, machine value.
void Seal(const std::string& key, const char* json, size_t jsonBytes, uint8_t (&out)[kSealBytes]) {
  SHA1Context c;
  SHA1Reset(&c);
  SHA1Input(&c, key.data(), static_cast<uint32_t>(key.size()));
  SHA1Input(&c, json, static_cast<uint32_t>(jsonBytes));
  SHA1Input(&c, key.data(), static_cast<uint32_t>(key.size()));
  SHA1Result(&c);
  for (int i = 0; i < 5; ++i) {
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(c.intermediateHash[i] >> (24 - 8 * b));
  }
}

}  // namespace

std::string DsSecure_BuildMachineKey(const std::string& guid) {
  // The code is a weighted byte sum mod 1000; the position a sum of the even-indexed bytes.
  uint32_t weighted = 0;
  uint32_t even = 0;
  for (size_t i = 0; i < guid.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(guid[i]);
    weighted += static_cast<uint32_t>(i + 1) * b;
    if (i % 2 == 0) even += b;
  }
  char code[4];
  std::snprintf(code, sizeof(code), "%03u", weighted % 1000);
  const size_t at = even % (guid.size() + 1);
  const std::string scrambled = guid.substr(0, at) + code + guid.substr(at);

  uint32_t first[5];
  uint32_t second[5];
  Sha1Words(scrambled.c_str(), static_cast<uint32_t>(scrambled.size() + 1), first);
  Sha1Words(code, 4, second);
  std::string key;
  char group[9];
  for (int i = 0; i < 5; ++i) {
    std::snprintf(group, sizeof(group), "%08x", first[i]);
    key += group;
    std::snprintf(group, sizeof(group), "%08x", second[i]);
    key += group;
  }
  return key;
}

const std::string& DsSecure_MachineKey() {
  static const std::string key = DsSecure_BuildMachineKey(OS_GetMachineGuid());
  return key;
}

bool SecureMap_CheckHeader(const char* header) {
  return std::memcmp(header, DsSecure_MachineKey().data(), kSecureHeaderChars) == 0;
}

std::string SecureMap_BuildText(int32_t map) {
  std::string json = "{ }";
  Json_MapToText(map, &json);
  const std::string& key = DsSecure_MachineKey();
  // The encoded data: the JSON text, its NUL, then the seal.
  std::vector<uint8_t> data(json.begin(), json.end());
  data.push_back(0);
  uint8_t seal[kSealBytes];
  Seal(key, json.c_str(), json.size() + 1, seal);
  data.insert(data.end(), std::begin(seal), std::end(seal));
  std::string text = key;
  const size_t start = text.size();
  text.resize(start + 4 * ((data.size() + 2) / 3) + 1);
  Base64_Encode(data.data(), static_cast<int32_t>(data.size()), text.data() + start);
  text.resize(std::strlen(text.c_str()));
  return text;
}

int32_t SecureMap_LoadText(const char* text, size_t size) {
  if (size < static_cast<size_t>(kSecureHeaderChars) || size > INT32_MAX / 2) return -1;
  if (!SecureMap_CheckHeader(text)) return -1;
  // The Base64 text ends at the first zero byte or the end.
  const std::string encoded(text + kSecureHeaderChars,
                            strnlen(text + kSecureHeaderChars, size - kSecureHeaderChars));
  const int32_t decodedLength = Base64_DecodedLength(encoded.c_str());
  std::vector<char> data(static_cast<size_t>(decodedLength) + 1, '\0');
  Base64_Decode(encoded.c_str(), data.data(), static_cast<int32_t>(data.size()), true);
  // JSON text, its NUL, then exactly the seal.
  const size_t jsonBytes = strnlen(data.data(), static_cast<size_t>(decodedLength)) + 1;
  if (jsonBytes + kSealBytes != static_cast<size_t>(decodedLength)) return -1;
  uint8_t seal[kSealBytes];
  Seal(DsSecure_MachineKey(), data.data(), jsonBytes, seal);
  if (std::memcmp(seal, data.data() + jsonBytes, kSealBytes) != 0) return -1;
  return Json_TextToMap(data.data(), -1);
}

namespace {

// (map, file name): the secure text written as the whole file in the save area, through a
// temporary file renamed over the old one. 0, or -1 with a console line when the write failed.
void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t map = ArgGetInt32(argc, args, 0);
  const std::string name = ArgGetString(argc, args, 1);
  const std::string text = SecureMap_BuildText(map);
  const bool saved = SaveWholeFile(name.c_str(), text.data(), text.size());
  if (!saved) g_pRuntimeConsole->Output("SecureMap: Failed to write file '%s'\n", name.c_str());
  RValue_SetReal(&result, saved ? 0 : -1);
}

// (file name): a new map from the secure file in the save area, or -1.
void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  size_t size = 0;
  uint8_t* block = LoadFileWrite(ArgGetString(argc, args, 0), &size);
  if (block == nullptr) return;
  const int32_t map = SecureMap_LoadText(reinterpret_cast<const char*>(block), size);
  MemoryManager::Free(block);
  RValue_SetReal(&result, map);
}

// (map, buffer): the secure text written into the buffer as one text value at its position. What
// the buffer write returns: 0, a negative code, or -1 (with its report) for a bad handle.
void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t map = ArgGetInt32(argc, args, 0);
  const int32_t buffer = ArgGetInt32(argc, args, 1);
  ScopedRValue text;
  RValueSetRefString(&text.v, SecureMap_BuildText(map).c_str());
  RValue_SetReal(&result, BufferWriteValueByIndex(buffer, kBufferText, &text.v));
}

// (buffer): a new map from the secure text at the buffer's position (which advances), or -1. The
// header and then up to the buffer's size less 79 bytes are read; reads stop at the end, or wrap
// around in a wrap buffer. A bad handle gives -1 and reports nothing.
void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  IBuffer* buffer = BufferGet(ArgGetInt32(argc, args, 0));
  if (buffer == nullptr || buffer->size < kSecureHeaderChars) return;
  const int32_t size = buffer->size;
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  if (BufferReadBytes(buffer, text.data(), 1, kSecureHeaderChars) < kSecureHeaderChars) return;
  const int32_t rest =
      BufferReadBytes(buffer, text.data() + kSecureHeaderChars, 1, size - kSecureHeaderChars + 1);
  RValue_SetReal(&result, SecureMap_LoadText(text.data(), kSecureHeaderChars + (rest > 0 ? rest : 0)));
}

constexpr BuiltinDef kSecureMapBuiltins[] = {
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
};

}  // namespace

void SecureMap_RegisterBuiltins() {
  CodeRegisterBuiltins(kSecureMapBuiltins, std::size(kSecureMapBuiltins));
}
