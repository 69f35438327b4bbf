// Call instructions.
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoCallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoCallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}
