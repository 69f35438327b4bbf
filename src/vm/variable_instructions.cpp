// Variable access instructions and with scopes.
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}

uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  return DoUnsupported(word, sp, operand, frame);
}
