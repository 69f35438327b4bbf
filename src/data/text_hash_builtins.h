// The MD5, SHA-1 and Base64 built-ins over texts and files (md5_string_utf8, sha1_file,
// base64_encode, ...).
#pragma once

void TextHash_RegisterBuiltins();
