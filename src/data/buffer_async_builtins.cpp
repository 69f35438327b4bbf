// The asynchronous buffer built-ins: buffer_save_async, buffer_load_async and the group calls,
// over the groups and requests of data/buffer_async.h.
#include "data/buffer_async_builtins.h"

#include <iterator>
#include <string>

#include "data/buffer_async.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// The file name argument with every byte of the script's string, so a name with a NUL inside
// is seen whole (and refused) rather than cut short.
std::string NameArg(int32_t argc, const RValue* args, int32_t index) {
  if (index < argc && args[index].Kind() == kKindString && args[index].pRefString != nullptr &&
      args[index].pRefString->text != nullptr) {
    const RefString* s = args[index].pRefString;
    return std::string(s->text, static_cast<size_t>(s->size > 0 ? s->size : 0));
  }
  return ArgGetString(argc, args, index);
}

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t buffer = ArgGetInt32(argc, args, 0);
  const std::string name = NameArg(argc, args, 1);
  RValue_SetReal(&result, BufferAsync_Save(buffer, name, ArgGetInt32(argc, args, 2),
                                           ArgGetInt32(argc, args, 3)));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t buffer = ArgGetInt32(argc, args, 0);
  const std::string name = NameArg(argc, args, 1);
  RValue_SetReal(&result, BufferAsync_Load(buffer, name, ArgGetInt32(argc, args, 2),
                                           ArgGetInt32(argc, args, 3)));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  BufferAsync_GroupBegin(ArgGetString(argc, args, 0));
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, BufferAsync_GroupEnd());
}

// Text options read the value as text, the others as a number.
void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* option = ArgGetString(argc, args, 0);
  const bool isText = argc > 1 && args[1].Kind() == kKindString;
  const char* text = isText ? ArgGetString(argc, args, 1) : nullptr;
  const double value = isText ? 0.0 : ArgGetReal(argc, args, 1);
  RValue_SetReal(&result, BufferAsync_GroupOption(option, text, value));
}

constexpr BuiltinDef kBufferAsyncBuiltins[] = {
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
};

}  // namespace

void BufferAsync_RegisterBuiltins() {
  CodeRegisterBuiltins(kBufferAsyncBuiltins, std::size(kBufferAsyncBuiltins));
}
