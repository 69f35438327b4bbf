// Run-time errors: the reporters, the error context and call-stack texts, the collecting console
// and the display of a fatal error.
#include "vm/errors.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "host/dialog.h"
#include "host/io_state.h"
#include "platform/memory_manager.h"
#include "vm/code.h"
#include "vm/debug_lines.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

bool g_SuppressErrors = false;
bool g_ErrorRaised = false;
bool g_ErrorOccurred = false;
RefString* g_ErrorLast = nullptr;
bool g_FatalErrorShown = false;
bool g_ShowErrorDialogs = true;
bool g_ErrorHeadless = false;
bool g_BreakOnError = false;
int32_t GameStateRequest = -1;
ErrorEventContext g_ErrorEventContext;

namespace {

constexpr int kErrorTextBytes = 1024;       // every report is cut to 1,023 characters
constexpr int kHeaderTextBytes = 32767;     // the context header's buffer
constexpr int kDialogRuleLength = 43;       // '_' characters above the dialog text
constexpr int kDialogTabSpaces = 7;
constexpr const char kObjectCodePrefix[] = "kxl_Object_";
constexpr const char kUnknownSourceLine[] = "<unknown source line>";

// A code position resolved to its script name, line and source line through the code's line
// table and source text; without a line table the line is -1.
struct ResolvedPosition {
  std::string name;  // the code's
  std::string script;
  int32_t line;
  std::string source;
  bool hasLineTable;
};

ResolvedPosition Resolve(const CCode* code, int32_t offset) {
  const char* name = code != nullptr ? code->name : nullptr;
  const VMBuffer* lines = code != nullptr ? code->lines : nullptr;
  ResolvedPosition r{name != nullptr ? name : "", name != nullptr ? name : "", -1,
                     kUnknownSourceLine, lines != nullptr};
  if (lines == nullptr) return r;
  DebugPosition p = DebugLines_Resolve(lines, code->debugSource, offset);
  r.line = p.line;
  if (!p.script.empty()) r.script = std::move(p.script);
  r.source = std::move(p.sourceLine);
  return r;
}

// Byte offset of the call a frame header's caller made: the instruction before the one its
// return resumes at (0 when the caller's code is not decoded).
int32_t CallerOffset(const VMFrameHeader* h) {
  const VMBuffer* b = h->callerBuffer;
  if (b == nullptr || b->instructions == nullptr || h->callerIndex <= 0 ||
      h->callerIndex > b->endIndex) {
    return 0;
  }
  return b->instructions[h->callerIndex - 1].offset;
}

// The action number an object event's code name ends with ("kxl_Object_<object>_<event>_2"
// gives 2); 'fallback' for any other name.
int32_t ActionNumberOf(const char* script, int32_t fallback) {
  if (std::strncmp(script, kObjectCodePrefix, sizeof(kObjectCodePrefix) - 1) != 0) return fallback;
  const size_t length = std::strlen(script);
  size_t start = length;
  while (start > 0 && script[start - 1] >= '0' && script[start - 1] <= '9') --start;
  if (start == length) return fallback;
  return static_cast<int32_t>(std::strtol(script + start, nullptr, 10));
}

// The context header of the running event (see ErrorEventContext).
std::string ContextHeader(const char* message, int32_t actionNumber) {
  const ErrorEventContext& c = g_ErrorEventContext;
  const char* m = message != nullptr ? message : "";
  std::string text(kHeaderTextBytes + 1, '\0');
  int n = 0;
  switch (c.eventKind) {
    case kErrorEventRoomCreation:
      n = std::snprintf(text.data(), text.size(), "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n",
                        "", c.roomName, m);
      break;
    case kErrorEventShader:
      n = std::snprintf(text.data(), text.size(), "%s%s\n\n\n%s\n",
                        c.fragmentStage ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                        : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                        c.shaderName, m);
      break;
    case kErrorEventTimeline:
      n = std::snprintf(text.data(), text.size(),
                        "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "",
                        actionNumber, c.subtype, c.timelineName, m);
      break;
    default:
      n = std::snprintf(text.data(), text.size(), "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s",
                        "", actionNumber, c.eventName, c.objectName, m);
      break;
  }
  text.resize(static_cast<size_t>(n < 0 ? 0 : std::min(n, kHeaderTextBytes)));
  return text;
}

std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLine(const char* format, ...) {
  char line[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  return line;
}

}  // namespace

// ---- Collecting console ----

TErrStreamConsole::TErrStreamConsole() {
  text_ = static_cast<char*>(MemoryManager::Alloc(capacity_, __FILE__, __LINE__, true));
  if (text_ == nullptr) capacity_ = 0;
}

TErrStreamConsole::~TErrStreamConsole() {
  if (text_ != nullptr) MemoryManager::Free(text_);
}

void TErrStreamConsole::Output(const char* format, ...) {
  char line[kFormatBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  AppendBytes(line, static_cast<uint32_t>(std::strlen(line)));
}

void TErrStreamConsole::Append(const char* text) {
  if (text != nullptr) AppendBytes(text, static_cast<uint32_t>(std::strlen(text)));
}

void TErrStreamConsole::AppendBytes(const char* text, uint32_t length) {
  if (static_cast<uint64_t>(length_) + length + 2 >= capacity_) {
    const uint64_t grown = static_cast<uint64_t>(capacity_) + length + 1024;
    if (grown > UINT32_MAX) return;
    auto* block = static_cast<char*>(
        MemoryManager::ReAlloc(text_, grown, __FILE__, __LINE__));
    if (block == nullptr) return;  // the text stays as it was
    text_ = block;
    capacity_ = static_cast<uint32_t>(grown);
  }
  std::memcpy(text_ + length_, text, length);
  length_ += length;
  text_[length_] = '\0';
}

// ---- Frame walk and call stack ----

std::vector<ErrorStackEntry> ErrorFrameWalk() {
  std::vector<ErrorStackEntry> entries;
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) {
    ResolvedPosition own = Resolve(f->code, VM_CurrentOffset(f));
    entries.push_back({std::move(own.name), std::move(own.script), own.line, std::move(own.source),
                       own.hasLineTable, true});
    const uint8_t* blockEnd = f->stack + f->stackSize;
    const VMFrameHeader* h = f->header;
    for (int32_t i = 0; i < f->depth; ++i) {
      if (h == nullptr || h->marker != kVMFrameMarker || h->callerBuffer == nullptr) break;
      // The caller of a constructor's 'new' frame stands where the older run of the 'new'
      // built-in would: a frame record (VM_NewObjectFrameHeader).
      ResolvedPosition caller = Resolve(h->callerCode, CallerOffset(h));
      entries.push_back({std::move(caller.name), std::move(caller.script), caller.line,
                         std::move(caller.source), caller.hasLineTable,
                         VM_NewObjectFrameHeader(h)});
      if (h->callerHeader < 0 || h->callerHeader > f->stackSize) break;
      h = reinterpret_cast<const VMFrameHeader*>(blockEnd - h->callerHeader);
    }
  }
  return entries;
}

std::string CallstackText() {
  if (VM_CurrentFrame == nullptr) return "allocated_outside_vm:-1";
  std::string text;
  for (const ErrorStackEntry& e : ErrorFrameWalk()) {
    text += e.name;
    text += ':';
    text += std::to_string(e.line);
    text += '\n';
  }
  return text;
}

namespace {

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* text) {
  if (text != nullptr) WriteAll(fd, text, std::strlen(text));
}

// "name:-1\n" for one position (no line table is read here: it may be half built).
void WriteStackLine(int fd, const char* name) {
  WriteText(fd, name);
  WriteText(fd, ":-1\n");
}

}  // namespace

void CallstackWriteSignalSafe(int fd) {
  if (VM_CurrentFrame == nullptr) {
    WriteText(fd, "allocated_outside_vm:-1\n");
    return;
  }
  int32_t frames = 0;
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr && frames < kVMMaxNestedRuns; f = f->older, ++frames) {
    WriteStackLine(fd, VM_FrameName(f));
    const uint8_t* blockEnd = f->stack + f->stackSize;
    const VMFrameHeader* h = f->header;
    for (int32_t i = 0; i < f->depth; ++i) {
      if (h == nullptr || h->marker != kVMFrameMarker || h->callerBuffer == nullptr) break;
      WriteStackLine(fd, VM_CallerName(h));
      if (h->callerHeader < 0 || h->callerHeader > f->stackSize) break;
      h = reinterpret_cast<const VMFrameHeader*>(blockEnd - h->callerHeader);
    }
  }
}

// ---- Reporting ----

void ErrorShowWithContext(const char* message) {
  const char* m = message != nullptr ? message : "";
  const VMFrame* frame = VM_CurrentFrame;
  ResolvedPosition current{"", "", -1, kUnknownSourceLine, false};
  int32_t actionNumber = 1;
  if (frame != nullptr) {
    current = Resolve(frame->code, VM_CurrentOffset(frame));
    actionNumber = ActionNumberOf(current.script.c_str(), actionNumber);
  }

  std::vector<std::string> stackLines;
  for (const ErrorStackEntry& e : ErrorFrameWalk()) {
    if (e.isFrameRecord) {
      stackLines.push_back(FormatLine("%s (line %d)", e.script.c_str(), e.line));
    } else if (e.hasLineTable) {
      stackLines.push_back(
          FormatLine("%s (line %d) - %s", e.script.c_str(), e.line, e.source.c_str()));
      actionNumber = ActionNumberOf(e.script.c_str(), actionNumber);
    } else {
      stackLines.push_back(e.name);
    }
  }

  const std::string header = ContextHeader(m, actionNumber);
  TErrStreamConsole longMessage;
  if (frame != nullptr) {
    longMessage.Output("%s\n", header.c_str());
    if (current.hasLineTable) {
      longMessage.Output(" at %s (line %d) - %s\n", current.script.c_str(), current.line,
                         current.source.c_str());
    } else {
      longMessage.Output("at %s\n", VM_FrameName(frame) != nullptr ? VM_FrameName(frame) : "");
    }
  } else {
    longMessage.Append(header.c_str());
  }

  const char* script = "unknown";
  if (frame != nullptr && !current.script.empty()) script = current.script.c_str();
  QBKXLException exception;
  ExceptionObjectCreate(&exception.value, frame != nullptr ? frame->self : nullptr,
                        frame != nullptr ? frame->other : nullptr, m, longMessage.Text(), script,
                        current.line, stackLines);
  throw exception;
}

void ReportError(const char* format, ...) {
  if (g_SuppressErrors) {
    g_ErrorRaised = true;
    return;
  }
  char text[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Formatting may have run code that switched suppression on: the report is then dropped.
  if (g_SuppressErrors) {
    g_ErrorRaised = true;
    return;
  }
  ErrorShowWithContext(text);
}

void ReportErrorText(const char* text) {
  ReportError("%s", text != nullptr ? text : "");
}

void VM_Error(VMFrame* frame, const char* format, ...) {
  g_ErrorRaised = true;
  if (g_SuppressErrors) {
    // The run stops at the loop's next size test. Its script frames stay pushed until the run
    // ends, which pops them properly (arguments, locals, try records, prototype links), so the
    // handler that reported can still tidy up against the frame it knows.
    if (frame != nullptr) {
      VM_StopAtEnd(frame);
      frame->stopping = true;
    }
    return;
  }
  char text[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ErrorShowWithContext(text);
}

void DebugConsolePrintf(const char* format, ...) {
  char text[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (g_pDebugConsole != nullptr) g_pDebugConsole->Output("%s", text);
}

// ---- Showing ----

std::string ErrorDialogText(const char* text) {
  const char* t = text != nullptr ? text : "";
  const size_t length = std::strlen(t);
  const size_t limit = 2 * length + 256 - 1;  // the buffer keeps its terminator
  std::string out = "\r\n";
  out.append(kDialogRuleLength, '_');
  out += "\r\n";
  for (size_t i = 0; i < length && out.size() < limit; ++i) {
    const char c = t[i];
    if (c == '\t') {
      out.append(kDialogTabSpaces, ' ');
    } else if (c == '\r' || c == '\n') {
      out += "\r\n";
      // One line end may be written as two characters (CR LF, LF CR, CR CR, LF LF).
      if (i + 1 < length && (t[i + 1] == '\r' || t[i + 1] == '\n')) ++i;
    } else {
      out += c;
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

bool ErrorFormatForDialog(const char* text, bool allowIgnore) {
  IO_Clear();  // keys and buttons held when the dialog took the focus never see their release
  const std::string laidOut = ErrorDialogText(text);
  g_ErrorDialogHandOver.text = laidOut.c_str();
  g_ErrorDialogHandOver.allowIgnore = allowIgnore;
  const bool abort = ShowErrorDialog() == kErrorDialogAbort;
  g_ErrorDialogHandOver.text = nullptr;
  return abort;
}

void ErrorShow(const char* text) {
  if (g_FatalErrorShown) return;
  const char* t = text != nullptr ? text : "";
  if (!g_ErrorHeadless && g_ShowErrorDialogs) ErrorFormatForDialog(t, false);
  RefString* previous = g_ErrorLast;
  g_ErrorLast = RefString_Create(t, static_cast<int32_t>(std::strlen(t)));
  if (previous != nullptr) RefString_Release(previous);
  if (!g_SuppressErrors && g_pOutputConsole != nullptr) g_pOutputConsole->Output("ERROR!!! :: %s\n", t);
  g_ErrorOccurred = true;
  g_FatalErrorShown = true;
  GameStateRequest = -400;
}
