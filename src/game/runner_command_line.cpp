// The command-line tokenizer and switch parser.
#include "game/runner_command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/runner_startup.h"
#include "host/process_state.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "value/gc.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace {

// One buffer shared by the tokenizer and its callers: each CommandLineNextToken call overwrites
// it, so a caller that needs a token for longer must copy it first, as Cursor::Next does by
// returning a std::string.
char g_token[kCommandLineTokenBytes];
std::vector<std::string> g_arguments;
// Raised by CommandLineNextToken and lowered only at the start of CommandLineParse, so it outlasts
// the call that met the long token and ends the parse loop.
bool g_tokenTooLong = false;
size_t g_tooLongBytes = 0;

// The terminating zero is not a separator, which is what stops the skipping loop of
// CommandLineNextToken at the end of the line.
bool IsSeparator(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x01 && b <= 0x20;
}

// Reads the value of a switch: the next token (empty at the end of the line).
struct Cursor {
  const char* text;
  int32_t position;
  std::string Next() {
    position = CommandLineNextToken(position, text);
    return g_token;
  }
};

// Switches apply in order, so a later -fullminidump turns full dumps back on, while one given
// before -headless is overridden here.
void ApplyHeadless(RunnerStartupFlags& f) {
  f.headless = true;
  f.noFileDialog = true;
  f.errorsHiddenHeadless = true;
  f.noSplash = true;
  f.crashHandling = true;
  f.fullDump = false;
  f.collectionEnabled = false;
  g_HeadlessFlag = true;
  g_ErrorHeadless = true;
  g_GCCycle.headless = true;
  g_GCCycle.automatic = false;
}

}  // namespace

// Returns the position just after the token, on a separator or the terminator, ready to be passed
// in again. Quotes may open and close anywhere and are dropped: ab"c d"e gives the single token
// abc de. An unclosed quote runs to the end of the line.
int32_t CommandLineNextToken(int32_t position, const char* text) {
  g_token[0] = '\0';
  if (text == nullptr || text[position] == '\0') return position;
  while (IsSeparator(text[position])) ++position;
  if (text[position] == '\0') return position;
  size_t length = 0;
  size_t consumed = 0;  // bytes of the token, quotes excluded
  bool quoted = false;
  for (; text[position] != '\0'; ++position) {
    const char c = text[position];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsSeparator(c)) break;
    ++consumed;
    // One byte is kept back for the terminator. Bytes that no longer fit are still counted, so the
    // error message can give the token's real length.
    if (length + 1 < sizeof(g_token)) g_token[length++] = c;
  }
  if (consumed >= sizeof(g_token)) {
    g_tokenTooLong = true;
    g_tooLongBytes = consumed;
    g_token[0] = '\0';
    return position;
  }
  g_token[length] = '\0';
  // Switches, their values and the program path are all recorded here, as is an empty quoted
  // token; a token that is too long is not.
  g_arguments.emplace_back(g_token, length);
  return position;
}

const char* CommandLine_Token() { return g_token; }

const std::vector<std::string>& CommandLine_Arguments() { return g_arguments; }

// Returns false only for a token that is too long; switches read before it have already taken
// effect by then. A null line resets the flags below but keeps the argument list of an earlier
// parse.
bool CommandLineParse(const char* commandLine) {
  RunnerStartupFlags& f = g_RunnerFlags;
  f.newInterpreter = true;
  f.debugOverlayFlags = 0;
  f.debug = false;
  f.externalCallsOff = false;
  f.record = false;
  f.playback = false;
  f.noAudio = false;
  f.inAWindow = false;
  f.gamePathFromCommandLine = false;
  if (commandLine == nullptr) return true;
  g_arguments.clear();
  g_tokenTooLong = false;

  Cursor cur{commandLine, 0};
  cur.Next();  // the program path
  while (commandLine[cur.position] != '\0' && !g_tokenTooLong) {
    const std::string s = cur.Next();
    // Reached for trailing separators and for an empty pair of quotes; neither ends the loop by
    // itself, the position does.
    if (s.empty()) continue;
    if (s == "-game") {
      // The next token is taken as the value whatever it looks like, so "-game -debug" makes
      // "-debug" the path and leaves debug mode off.
      f.gamePath = cur.Next();
      f.gamePathFromCommandLine = true;
    } else if (s == "-exit") {
      f.exitGamePath = cur.Next();
    } else if (s == "-dir") {
      f.dir = cur.Next();
    } else if (s == "-debug") {
      // Honoured unless this command line already chose the game: the data.win found beside the
      // executable is only a default and must not switch the debug mode off.
      if (!f.gamePathFromCommandLine) {
        f.debug = true;
        f.debugOverlayFlags = 2;
        f.physicsAssertions = true;
      }
    } else if (s == "-trace") {
      f.trace = true;
      g_VMTrace = true;
    } else if (s == "-vmtrace") {
      f.instructionTrace = true;
    } else if (s == "-ext") {
      f.externalCallsOff = true;
    } else if (s == "-noerrors") {
      f.errorDialog = false;
      g_ShowErrorDialogs = false;
    } else if (s == "-oldexec") {
      f.newInterpreter = false;
    } else if (s == "-noaudio") {
      f.noAudio = true;
    } else if (s == "-inawindow") {
      f.inAWindow = true;
    } else if (s == "-minidump") {
      f.crashHandling = true;
      f.fullDump = false;
    } else if (s == "-fullminidump") {
      f.crashHandling = true;
      f.fullDump = true;
    } else if (s == "-minidumpdir") {
      f.dumpDirectory = cur.Next();
    } else if (s == "-outputdebugstring") {
      f.outputDebugString = true;
      g_ConsoleOutput.outputDebugString = true;
    } else if (s == "-qbdebugpath") {
      f.qbdebugPath = cur.Next();
    } else if (s == "-record") {
      f.record = true;
      // Shared with -playback: if both switches are given, both flags are set and the later file
      // name wins.
      f.inputFile = cur.Next();
    } else if (s == "-playback") {
      f.playback = true;
      f.inputFile = cur.Next();
    } else if (s == "-steam") {
      f.storePlatform = true;
    } else if (s == "-software") {
      f.softwareSwitch = true;
    } else if (s == "-intel") {
      f.intelSwitch = true;
      f.intelSwitch2 = true;
    } else if (s == "-audiodebug") {
      // Added as a bit to what is there: after -debug has set 2, the flags become 0x12.
      f.debugOverlayFlags |= 0x10;
    } else if (s == "-networkdebug") {
      f.networkDebug = true;
    } else if (s == "-vanillaGFX") {
      f.vanillaGfx = true;
    } else if (s == "-output") {
      g_ConsoleOutput.outputFileName = cur.Next();
      g_ConsoleOutput.outputFileEnabled = true;
    } else if (s == "-debugoutput") {
      const std::string file = cur.Next();
      Console_EnableDebugOutput(file.c_str());
    } else if (s == "-headless") {
      ApplyHeadless(f);
    } else if (s == "-profiledump") {
      f.profileDumpFile = cur.Next();
      // Read after the file name, so the order of the two values matters; a missing or non-numeric
      // count becomes 0.
      f.profileDumpSeconds = std::atoi(cur.Next().c_str());
    } else if (s == "-sleepmargin") {
      f.sleepMarginSwitch = true;
      Timing_SetSleepMargin(std::atoi(cur.Next().c_str()));
    } else if (s == "-multivb") {
      f.multiVbSwitch = true;
    } else if (s == "-novb") {
      f.noVbSwitch = true;
    } else if (s == "-compresstextures") {
      f.compressTextures = true;
    } else if (s == "-manualvsync") {
      f.manualVsyncSwitch = true;
      f.manualVsync = true;
    } else if (s == "-nodirectinput") {
      f.noDirectInput = true;
    } else if (s == "-runTest") {
      f.runTest = true;
    }
  }
  if (g_tokenTooLong) {
    std::fprintf(stderr,
                 "Command line refused: an argument of %zu bytes is longer than the %d bytes "
                 "allowed\n",
                 g_tooLongBytes, kCommandLineTokenBytes - 1);
    return false;
  }
  return true;
}
