// Load-time patching of the game image. Compiled code leaves every variable and function reference
// as a link in a chain through the image: each VARI or FUNC entry names the first occurrence and
// how many there are, and each occurrence's word holds the distance in bytes to the next one. The
// loader resolves the name, overwrites each word in place with the id, and follows the distance.
// Bytecode before version 15 also has its opcodes remapped, and the texture-page items get their
// TXTR entry numbers replaced by texture-table indices.
//
// Every occurrence is checked before it is touched: the patched word must lie wholly inside the
// bytecode of a CODE entry (words are read and written unaligned), and a chain holds at most one
// occurrence per bytecode word. A chain that leaves the bytecode, an entry table that runs past its
// chunk or a name that is not a string record ends the load through ReportError, as an
// unresolvable name does.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameChunk;

// VARI, called by the header pass. False when nothing was patched (chunk under 32 bytes) or the
// load failed. Uses g_GameFile's bytecode version.
bool VARI_Load(uint8_t* payload, uint64_t size, uint8_t* image);
// FUNC, called by the chunk pass (after SCPT and EXTN).
bool FUNC_Load(const GameChunk& chunk);
// The old-bytecode opcode remap over every CODE entry (bytecode before version 15 only).
bool CODE_RemapOldOpcodes(const GameChunk& chunk);
// The new opcode of old opcode byte 'old' (its low 5 bits select the row).
uint8_t CODE_RemapOpcode(uint8_t old);
// TXTR, called by the chunk pass; rewrites the TPAG items kept by the chunk pass and remaps the
// texture groups read before it.
bool TXTR_Load(const GameChunk& chunk);
// The TXTR entry-to-texture-index table of the last TXTR_Load.
const std::vector<int32_t>& TXTR_TextureIndices();

// Local variable names of one code entry, from the table after the FUNC entries (bytecode 15).
struct CodeLocalNames {
  const char* codeName = nullptr;  // in the image
  std::vector<std::pair<uint32_t, const char*>> locals;  // (slot, name in the image)
};
const std::vector<CodeLocalNames>& FUNC_LocalNames();
// Forgets the local-name tables and the texture index table (restart, tests).
void Patching_Free();

// The bytecode ranges of the CODE entries (file offsets [begin, end)), which patched words must lie
// in. Built from the CODE chunk by the header pass; empty when there is none.
void Patching_SetCodeRanges(std::vector<std::pair<uint64_t, uint64_t>> ranges);
