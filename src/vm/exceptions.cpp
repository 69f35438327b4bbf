// Script exception dispatch, the error struct and the uncaught-exception handler.
#include "vm/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/struct_text.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

ExceptionState g_ExceptionState;
RValue g_UnhandledExceptionHandler{{0}, 0, kKindUndefined};

namespace {

constexpr int kReportRuleLength = 92;  // '#' characters framing an uncaught error's report

uint8_t* BlockEnd(const VMFrame* frame) { return frame->stack + frame->stackSize; }

// The header 'distance' bytes below the block's end, or null for a negative distance.
VMFrameHeader* HeaderAt(const VMFrame* frame, int32_t distance) {
  if (distance < 0 || distance > frame->stackSize) return nullptr;
  return reinterpret_cast<VMFrameHeader*>(BlockEnd(frame) - distance);
}

bool HeaderValid(const VMFrameHeader* h) { return h != nullptr && h->marker == kVMFrameMarker; }

// The innermost record of a header's list that still has a catch or finally position.
TryRecord* UsableTry(TryRecord* list) {
  for (TryRecord* t = list; t != nullptr; t = t->next) {
    if (t->catchOffset != -1 || t->finallyOffset != -1) return t;
  }
  return nullptr;
}

bool FrameOnChain(const VMFrame* frame) {
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) {
    if (f == frame) return true;
  }
  return false;
}

// The innermost usable record of 'h', once the spent records above it are freed: the exception
// was raised in their catch or finally blocks and leaves their try statements, and the catch it
// goes to unhooks the first record of the list, which must be its own. Null, with the list as it
// was, when 'h' has no usable record.
TryRecord* TakeUsableTry(VMFrameHeader* h) {
  TryRecord* t = UsableTry(h->tryRecord);
  if (t == nullptr) return nullptr;
  while (h->tryRecord != t) {
    TryRecord* spent = h->tryRecord;
    h->tryRecord = spent->next;
    MemoryManager::Free(spent);
  }
  return t;
}

// Pops the script calls of 'frame' down to the first whose header holds a usable try record;
// that record, or null when the frame's outermost code has none either.
TryRecord* UnwindFrameToTry(VMFrame* frame) {
  while (HeaderValid(frame->header)) {
    if (TryRecord* t = TakeUsableTry(frame->header)) return t;
    if (frame->depth <= 0) return nullptr;
    VM_PopFrame(reinterpret_cast<uint8_t*>(frame->header), frame);
  }
  return nullptr;
}

// Resumes 'frame' at the record's catch position, else its finally position; the position
// taken is spent.
void ResumeAtTry(VMFrame* frame, TryRecord* t) {
  int32_t position;
  if (t->catchOffset != -1) {
    position = t->catchOffset;
    t->catchOffset = -1;
  } else {
    position = t->finallyOffset;
    t->finallyOffset = -1;
  }
  VM_SetPosition(frame, position);
  g_VMUnwind.catchFrame = frame;
  g_VMUnwind.catchStack = BlockEnd(frame) - t->resumeStack;
  g_VMUnwind.catchArgc = t->argc;
  g_VMUnwind.catchArgs = reinterpret_cast<RValue*>(BlockEnd(frame) - t->args);
  // The catch slot holds its own reference; the exception value keeps one for finally blocks.
  RValue caught = g_ExceptionState.value;
  RValue_CopyRef(&caught, &g_ExceptionState.value);
  g_VMUnwind.caught = caught;
  g_VMUnwind.pending = true;
}

[[noreturn]] void ThrowOn(const RValue& value) {
  QBKXLException e;
  e.value = value;
  RValue_CopyRef(&e.value, &value);
  throw e;
}

// A new plain struct with the standard hooks and no prototype.
QBObjectBase* NewStruct(const char* className) {
  QBObjectBase* o = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  o->SetClassName(className);
  o->prototype = nullptr;
  o->flags |= kObjectFlagExtensible;
  o->SetGetOwnHook(JS_GetOwnProperty);
  o->SetDeleteHook(JS_DeleteProperty);
  o->SetDefineHook(JS_DefineOwnProperty);
  return o;
}

// The text of a member that must be a string ("" otherwise).
const char* StringMember(QBObjectBase* object, const char* name) {
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(object, name, &found);
  if (!found || cell == nullptr || cell->Kind() != kKindString || cell->pRefString == nullptr ||
      cell->pRefString->text == nullptr) {
    return "";
  }
  return cell->pRefString->text;
}

// The text form of any value; "" when the conversion fails.
std::string ValueText(const RValue* value) {
  if (value->Kind() == kKindString) {
    return value->pRefString != nullptr && value->pRefString->text != nullptr
               ? value->pRefString->text : "";
  }
  RValue text{};
  RValue_SetUndefined(&text);
  std::string out;
  const bool savedSuppress = g_SuppressErrors;
  g_SuppressErrors = true;
  try {
    if (JS_ToString(&text, value) == kConvDone && text.Kind() == kKindString &&
        text.pRefString != nullptr && text.pRefString->text != nullptr) {
      out = text.pRefString->text;
    }
  } catch (QBKXLException& e) {
    RValue_Release(&e.value);
  }
  g_SuppressErrors = savedSuppress;
  RValue_Free(&text);
  return out;
}

// The report of an uncaught exception: an error struct framed by rules, else the value's text.
std::string UncaughtReportText(const RValue* value) {
  TErrStreamConsole text;
  if (Exception_IsErrorStruct(value)) {
    const std::string rule(kReportRuleLength, '#');
    text.Append(rule.c_str());
    text.Append("\n");
    text.Append(StringMember(value->pObj, "longMessage"));
    text.Append(rule.c_str());
    text.Append("\n");
    bool found = false;
    RValue* trace = Object_GetMemberIfExists(value->pObj, "stacktrace", &found);
    if (found && trace != nullptr && trace->Kind() == kKindArray && trace->pArray != nullptr) {
      RefDynamicArrayOfRValue* lines = trace->pArray;
      for (int32_t i = 0; i < lines->length; ++i) {
        const RValue* line = lines->Item(i);
        if (line->Kind() == kKindString && line->pRefString != nullptr &&
            line->pRefString->text != nullptr) {
          text.Append(line->pRefString->text);
        }
        text.Append("\n");
      }
    }
  } else {
    text.Append(ValueText(value).c_str());
    text.Append("\n");
  }
  return text.Text();
}

// Calls the script's unhandled-exception handler with 'value'; false when the handler itself
// raised, *exitCode its result otherwise.
bool CallUnhandledHandler(const RValue* value, int32_t* exitCode) {
  auto* function = static_cast<CScriptRef*>(g_UnhandledExceptionHandler.pObj);
  RValue arg = *value;
  RValue_CopyRef(&arg, value);
  RValue result{};
  RValue_SetUndefined(&result);
  bool ok = true;
  try {
    Script_CallFunctionObject(g_pGlobalObject, g_pGlobalObject, &result, function, 1, &arg);
    *exitCode = RValueToInt32(&result);
  } catch (QBKXLException& e) {
    RValue_Release(&e.value);
    ok = false;
  }
  RValue_Free(&arg);
  RValue_Free(&result);
  return ok;
}

}  // namespace

bool VM_HasActiveTry() {
  // An unwind already aimed at a running frame (carried through native code) has its catch.
  if (g_VMUnwind.pending && g_VMUnwind.catchFrame != nullptr &&
      FrameOnChain(g_VMUnwind.catchFrame)) {
    return true;
  }
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) {
    const VMFrameHeader* h = f->header;
    for (int32_t i = 0; i <= f->depth && HeaderValid(h); ++i) {
      if (UsableTry(h->tryRecord) != nullptr) return true;
      h = HeaderAt(f, h->callerHeader);
    }
  }
  return false;
}

bool Exception_Dispatch() {
  // Nothing is popped unless some frame can take the exception.
  if (VM_HasActiveTry()) {
    for (VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) {
      if (TryRecord* t = UnwindFrameToTry(f)) {
        ResumeAtTry(f, t);
        return true;
      }
    }
  }
  g_VMUnwind.pending = false;
  g_VMUnwind.catchFrame = nullptr;
  g_ExceptionState.pending = false;
  ThrowOn(g_ExceptionState.value);
}

bool Exception_ThrowValue(const RValue* value) {
  // The exception of an unwind already aimed at one of the running frames, carried through
  // native code by Exception_ResumeUnwind.
  if (g_VMUnwind.pending && g_VMUnwind.catchFrame != nullptr &&
      FrameOnChain(g_VMUnwind.catchFrame)) {
    return true;
  }
  RValue_Release(&g_ExceptionState.value);
  g_ExceptionState.value = *value;
  g_ExceptionState.pending = true;
  return Exception_Dispatch();
}

void Exception_ResumeUnwind() {
  if (!g_VMUnwind.pending || g_VMUnwind.catchFrame == nullptr) return;
  QBKXLException e;
  e.value = g_VMUnwind.caught;  // not a reference of its own: the catch slot takes 'caught'
  throw e;
}

void Exception_Reset() {
  RValue_Free(&g_ExceptionState.value);
  g_ExceptionState.pending = false;
  g_VMUnwind.pending = false;
  g_VMUnwind.catchFrame = nullptr;
  g_VMUnwind.catchStack = nullptr;
  RValue_SetUndefined(&g_VMUnwind.caught);
}

void ExceptionObjectCreate(RValue* out, CInstance* self, CInstance* other, const char* message,
                           const char* longMessage, const char* script, int32_t line,
                           const std::vector<std::string>& stackLines) {
  (void)self;
  (void)other;
  QBObjectBase* prototype = NewStruct("[[QBKXLException]]");
  prototype->SetDeleteHook(nullptr);
  prototype->SetDefineHook(nullptr);
  RValue toString{};
  toString.kind = kKindObject;
  toString.pObj = JS_NewFunctionObject(StructToString, 0, false);
  prototype->AddValueMember("toString", &toString, kFlagConfigurable | kFlagWritable);

  QBObjectBase* error = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  error->SetClassName("QBKXLException");
  error->flags |= kObjectFlagExtensible;
  error->prototype = prototype;
  GCWriteBarrier(error, prototype);
  error->AddStringMember("message", message != nullptr ? message : "", kFlagsAllMember);
  error->AddStringMember("longMessage", longMessage != nullptr ? longMessage : "",
                         kFlagsAllMember);
  error->AddStringMember("script", script != nullptr ? script : "unknown", kFlagsAllMember);
  error->AddRealMember("line", static_cast<double>(line), kFlagsAllMember);

  RValue trace{};
  trace.kind = kKindArray;
  trace.pArray = ArrayCreate();
  const auto count = static_cast<int32_t>(stackLines.size());
  if (count > 0 && trace.pArray->Resize(count)) {
    for (int32_t i = count - 1; i >= 0; --i) {
      RValue* item = trace.pArray->Item(i);
      const std::string& s = stackLines[static_cast<size_t>(i)];
      item->pRefString = RefString_Create(s.c_str(), static_cast<int32_t>(s.size()));
      item->flags = 0;
      item->kind = kKindString;
    }
  }
  error->AddValueMember("stacktrace", &trace, kFlagsAllMember);
  RValue_Release(&trace);  // the member holds the array now

  out->pObj = error;
  out->flags = 0;
  out->kind = kKindObject;
}

bool Exception_IsErrorStruct(const RValue* value) {
  return value->Kind() == kKindObject && value->pObj != nullptr &&
         value->pObj->objectKind == kObjectKindStruct && value->pObj->ClassName() != nullptr &&
         std::strcmp(value->pObj->ClassName(), "QBKXLException") == 0;
}

std::string Exception_MessageText(const RValue* value) {
  if (Exception_IsErrorStruct(value)) return StringMember(value->pObj, "message");
  return ValueText(value);
}

int32_t UncaughtExceptionReport(const RValue* value) {
  if (g_UnhandledExceptionHandler.Kind() == kKindObject &&
      IsFunctionObject(g_UnhandledExceptionHandler.pObj)) {
    int32_t exitCode = 1;
    const bool ok = CallUnhandledHandler(value, &exitCode);
    g_SuppressErrors = true;
    // A handler that raised an error of its own leaves the original exception to be shown.
    if (ok) return exitCode;
  }
  ErrorShow(UncaughtReportText(value).c_str());
  return 1;
}

void HandleUncaughtException(const RValue* value) {
  const int32_t exitCode = UncaughtExceptionReport(value);
  std::fflush(nullptr);
  // Other threads (the collector, audio) are still running: ending without static destructors
  // keeps them from using objects that the destructors would free under them.
  std::quick_exit(exitCode);
}
