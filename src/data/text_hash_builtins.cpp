// The text hashing and encoding built-ins: MD5 and SHA-1 digests of a text's UTF-8 bytes, of its
// UTF-16 code units (little-endian, surrogate pairs above U+FFFF) and of files, and Base64 of
// texts. Digests are lower-case hexadecimal; files are read first from the save area, then from
// the game's own files.
#include "data/text_hash_builtins.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/file_io.h"
#include "platform/hash.h"
#include "platform/utf8.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

// Files are fed to the digests in blocks of this size, so a file of any size hashes in little
// memory.
constexpr size_t kFileBlockBytes = 64 * 1024;

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

std::string Md5Text(MD5Context& md5) {
  MD5Final(&md5);
  char text[33];
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", md5.digest[i]);
  return text;
}

std::string Sha1Text(SHA1Context& sha1) {
  if (SHA1Result(&sha1) == 0) return "";
  char text[41];
  for (int i = 0; i < 5; ++i) {
    snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(sha1.intermediateHash[i]));
  }
  return text;
}

// One digest over byte blocks, MD5 or SHA-1.
struct Digest {
  bool sha1 = false;
  MD5Context md5{};
  SHA1Context sha{};

  explicit Digest(bool useSha1) : sha1(useSha1) {
    if (sha1) {
      SHA1Reset(&sha);
    } else {
      MD5Init(&md5);
    }
  }
  void Add(const void* bytes, size_t length) {
    if (length == 0) return;
    if (sha1) {
      SHA1Input(&sha, bytes, static_cast<uint32_t>(length));
    } else {
      MD5Update(&md5, bytes, static_cast<uint32_t>(length));
    }
  }
  std::string Text() { return sha1 ? Sha1Text(sha) : Md5Text(md5); }
};

// The UTF-16 code units of a UTF-8 text as little-endian bytes.
std::vector<uint8_t> Utf16LeBytes(const char* text) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint32_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  };
  const char* cursor = text;
  while (*cursor != '\0') {
    const uint32_t c = static_cast<uint32_t>(Utf8_DecodeNext(&cursor));
    if (c == 0) break;
    if (c <= 0xFFFF) {
      put(c);
    } else {
      const uint32_t v = c - 0x10000;
      put(0xD800 + ((v >> 10) & 0x3FF));
      put(0xDC00 + (v & 0x3FF));
    }
  }
  return bytes;
}

std::string HashText(const char* text, bool sha1, bool unicode) {
  Digest digest(sha1);
  if (unicode) {
    const std::vector<uint8_t> units = Utf16LeBytes(text);
    digest.Add(units.data(), units.size());
  } else {
    digest.Add(text, strlen(text));
  }
  return digest.Text();
}

// Feeds the whole file at 'path' to the digest; false when it doesn't open or a read fails.
bool HashPath(const char* path, Digest* digest) {
  std::unique_ptr<FILE, FileCloser> file(fopen_utf8(path, "rb"));
  if (!file) return false;
  std::vector<uint8_t> block(kFileBlockBytes);
  for (;;) {
    const size_t got = fread(block.data(), 1, block.size(), file.get());
    digest->Add(block.data(), got);
    if (got < block.size()) return ferror(file.get()) == 0;
  }
}

// The digest of the save-area copy of 'name', else of the game's own file; "" when neither
// exists or the file that exists cannot be read whole.
std::string HashFile(const char* name, bool sha1) {
  const std::string path = File_PathForReading(name);
  if (path.empty()) return "";
  Digest digest(sha1);
  return HashPath(path.c_str(), &digest) ? digest.Text() : "";
}

void SetText(RValue& result, const std::string& text) { RValueSetRefString(&result, text.c_str()); }

void F_Md5StringUtf8(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashText(ArgGetString(argc, args, 0), false, false));
}
void F_Md5StringUnicode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashText(ArgGetString(argc, args, 0), false, true));
}
void F_Sha1StringUtf8(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashText(ArgGetString(argc, args, 0), true, false));
}
void F_Sha1StringUnicode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashText(ArgGetString(argc, args, 0), true, true));
}
void F_Md5File(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashFile(ArgGetString(argc, args, 0), false));
}
void F_Sha1File(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, HashFile(ArgGetString(argc, args, 0), true));
}

void F_Base64Encode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* text = ArgGetString(argc, args, 0);
  const size_t length = strlen(text);
  std::vector<char> encoded(4 * ((length + 2) / 3) + 1, '\0');
  Base64_Encode(text, static_cast<int32_t>(length), encoded.data());
  RValueSetRefString(&result, encoded.data());
}

// The decoded bytes up to the first zero byte, as a text.
void F_Base64Decode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* text = ArgGetString(argc, args, 0);
  std::vector<char> decoded(static_cast<size_t>(Base64_DecodedLength(text)) + 1, '\0');
  Base64_Decode(text, decoded.data(), static_cast<int32_t>(decoded.size()), true);
  RValueSetRefString(&result, decoded.data());
}

constexpr BuiltinDef kTextHashBuiltins[] = {
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"sha1_file", F_Sha1File, 1},
};

}  // namespace

void TextHash_RegisterBuiltins() {
  CodeRegisterBuiltins(kTextHashBuiltins, std::size(kTextHashBuiltins));
}
