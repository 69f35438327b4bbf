// Dialog built-ins. Asynchronous requests wait in a queue, oldest shown first, one at a time: the
// next one is shown when the previous answer has been delivered as a Dialog event, so two
// asynchronous dialogs are never open together.
#include "game/dialog_builtins.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/async_request_list.h"
#include "data/ds_handles.h"
#include "data/game_image.h"
#include "draw/text_draw.h"
#include "host/dialog.h"
#include "host/dialog_process.h"
#include "host/io_state.h"
#include "platform/console.h"
#include "platform/debug_events.h"
#include "platform/high_score_table.h"
#include "platform/sandbox.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// ProcessDialog returns this for text, question, message and login alike; what differs between the
// kinds is the map it builds, not the event.
constexpr int32_t kDialogEvent = 63;
constexpr size_t kAnswerBytes = 8193;  // answers are cut to fit the 8,194-byte buffers
constexpr const char* kCancelLine = "<cancel>";

// ProgramArgs and ProcessDialog treat any kind outside the first three as a login, so a new kind
// needs its own case in both.
enum DialogKind : int32_t { kKindText = 0, kKindQuestion = 1, kKindMessage = 2, kKindLogin = 3 };

// One answer: OK (Yes) or cancelled, with its text (the login: user name and password).
struct Answer {
  // Starts as cancelled, so returning an untouched Answer is how the back ends report a cancel.
  bool ok = false;
  std::string text;
  std::string password;
};

// Counts bytes, not characters: 8,200 bytes become 8,193, while shorter text comes back unchanged.
std::string Cut(std::string text) {
  if (text.size() > kAnswerBytes) text.resize(kAnswerBytes);
  return text;
}

// ---- The canned-answer back end ----

struct CannedAnswers {
  // Set on the first query, so the environment variable and its file are read once per run and
  // later changes to either go unseen.
  bool loaded = false;
  // Turned on by a non-empty variable alone. If the named file cannot be opened, the list stays
  // empty and every dialog cancels.
  bool enabled = false;
  std::deque<std::string> lines;
};
CannedAnswers g_Canned;

bool Canned_Enabled() {
  if (!g_Canned.loaded) {
    g_Canned.loaded = true;
    const char* file = std::getenv(kDialogAnswersVariable);
    if (file != nullptr && *file != '\0') {
      g_Canned.enabled = true;
      std::ifstream in(file);
      // A blank line is kept as an answer: OK with empty text for a text dialog, though AskFile
      // takes it as a cancel.
      for (std::string line; std::getline(in, line);) g_Canned.lines.push_back(line);
    }
  }
  return g_Canned.enabled;
}

// Takes the next line whatever the kind, so the file must list answers in the order the dialogs
// are shown. Canned_Enabled has to run first, since it loads the lines.
Answer Canned_Next(int32_t kind) {
  Answer a;
  if (g_Canned.lines.empty()) return a;
  const std::string line = g_Canned.lines.front();
  // Removed before the cancel test, so a cancel line is used up like any other.
  g_Canned.lines.pop_front();
  if (line == kCancelLine) return a;
  a.ok = true;
  if (kind == kKindLogin) {
    // The first tab splits the line. Without one, find gives npos, so the whole line becomes the
    // user name and the password stays empty.
    const size_t tab = line.find('\t');
    a.text = line.substr(0, tab);
    if (tab != std::string::npos) a.password = line.substr(tab + 1);
  } else {
    a.text = line;
  }
  return a;
}

// ---- Dialog program command lines ----

std::vector<std::string> ProgramArgs(int32_t kind, const std::string& caption,
                                     const std::string& text, const std::string& third) {
  switch (kind) {
    case kKindText:
      return {"zenity", "--entry", "--no-markup", "--title=" + caption, "--text=" + text,
              "--entry-text=" + third};
    case kKindQuestion:
      return {"zenity", "--question", "--no-markup", "--title=" + caption, "--text=" + text};
    case kKindMessage:
      return {"zenity", "--info", "--no-markup", "--title=" + caption, "--text=" + text};
    default:
      // The texts passed in are not used here, so a login's suggested user name and password are
      // not shown by the program; they serve only DefaultAnswer.
      return {"zenity", "--password", "--username", "--title=Login"};
  }
}

// Needs a child that has already ended, because the exit code decides between OK and cancel. For
// messages and questions that code is the whole answer and the text stays empty.
Answer AnswerOfChild(int32_t kind, const DialogChild& child) {
  Answer a;
  a.ok = child.exitCode == 0;
  if (!a.ok) return a;
  const std::string out = DialogChild_Answer(child);
  if (kind == kKindLogin) {
    // Split at the first bar only, so "ann|a|b" gives user "ann" and password "a|b".
    const size_t bar = out.find('|');
    a.text = out.substr(0, bar);
    if (bar != std::string::npos) a.password = out.substr(bar + 1);
  } else if (kind == kKindText) {
    a.text = out;
  }
  return a;
}

// The answer a dialog gives without anybody to ask: its default button.
Answer DefaultAnswer(int32_t kind, const std::string& caption, const std::string& first,
                     const std::string& second, const std::string& third) {
  // For a login, 'first' is the user name and 'second' the password; only the user name is
  // printed. The other kinds print the caption and 'second', and leave 'first' unused.
  if (kind == kKindLogin) {
    std::fprintf(stderr, "Login\n%s\n", first.c_str());
  } else {
    std::fprintf(stderr, "%s\n%s\n", caption.c_str(), second.c_str());
  }
  std::fflush(stderr);
  Answer a;
  a.ok = true;
  if (kind == kKindText) a.text = third;
  if (kind == kKindLogin) {
    a.text = first;
    a.password = second;
  }
  return a;
}

// A modal dialog's answer. Texts: kind 0 caption, prompt, default; 1 and 2 caption, message.
Answer AskModal(int32_t kind, const std::string& caption, const std::string& text,
                const std::string& third) {
  // Asked before the display, so an unattended run opens no window even on a machine that has one.
  if (Canned_Enabled()) return Canned_Next(kind);
  if (Dialog_HaveDisplay()) {
    // The box's outcome is not looked at: a message shown this way counts as OK however it was
    // closed.
    if (kind == kKindMessage) {
      ShowMessageBox(text.c_str());
      return {true, "", ""};
    }
    if (kind == kKindQuestion) return {Dialog_AskYesNo(caption.c_str(), text.c_str()), "", ""};
    DialogChild child;
    // Text input gets here. If the program is missing or does not start, control falls through to
    // the default answer below.
    if (Dialog_HaveProgram() && DialogChild_Start(&child, ProgramArgs(kind, caption, text, third))) {
      // Passing true waits for the child to end, which AnswerOfChild relies on; PollChild passes
      // false to keep the game running.
      DialogChild_Poll(&child, true);
      return AnswerOfChild(kind, child);
    }
  }
  return DefaultAnswer(kind, caption, caption, text, third);
}

// ---- Asynchronous requests ----

class DialogRequest;
// The dialog queue, oldest first, linked through the requests; a request leaves it when its
// event is built or when it is destroyed unanswered (a game restart clears the request list).
// A plain pointer, so requests destroyed late at exit never touch a destroyed container.
DialogRequest* g_DialogQueue = nullptr;
void DialogQueue_Append(DialogRequest* request);
void DialogQueue_Remove(DialogRequest* request);

// Declared ahead because the DialogRequest constructor hands ProcessDialog to its base and Show
// stores PollDialog, while both need the complete class for their bodies.
int32_t ProcessDialog(HTTP_REQ_CONTEXT* request, void*, int32_t* mapOut);
void PollDialog(HTTP_REQ_CONTEXT* request);

class DialogRequest : public HTTP_REQ_CONTEXT {
 public:
  // The three texts depend on the kind: caption, prompt and default for text; caption and message
  // for a message or question; user name and password for a login.
  DialogRequest(int32_t kind, std::string first, std::string second, std::string third)
      : HTTP_REQ_CONTEXT(nullptr, 0, ProcessDialog, nullptr, nullptr),
        kind_(kind),
        first_(std::move(first)),
        second_(std::move(second)),
        third_(std::move(third)) {
    dialogMarker = 1;
  }
  // Does nothing for a request that ProcessDialog has already taken out, so answered and
  // unanswered requests can both end here.
  ~DialogRequest() override { DialogQueue_Remove(this); }

  // Shows this request's dialog: answered at once by the canned or default back end, else a
  // dialog program polled every frame.
  void Show() {
    if (Canned_Enabled()) {
      Complete(Canned_Next(kind_));
      return;
    }
    if (Dialog_HaveDisplay()) {
      if (Dialog_HaveProgram() &&
          DialogChild_Start(&child_, ProgramArgs(kind_, first_, second_, third_))) {
        // Set only once the child runs. The request stays incomplete, and at the head of the
        // queue, until PollChild sees the child end.
        poll = PollDialog;
        return;
      }
      // With a display but no usable program, these two kinds still have a message box. It blocks
      // until closed, even though the request is asynchronous.
      if (kind_ == kKindMessage || kind_ == kKindQuestion) {
        Complete(AskModal(kind_, first_, second_, third_));
        return;
      }
    }
    // Reached without a display, or when a text or login dialog cannot start its program.
    Complete(DefaultAnswer(kind_, first_, first_, second_, third_));
  }

  void PollChild() {
    // The status test comes first, so a completed request never touches its child again.
    if (status == kAsyncStatusComplete || !DialogChild_Poll(&child_, false)) return;
    // Cleared before completing, so the finished child is not polled on later frames.
    poll = nullptr;
    Complete(AnswerOfChild(kind_, child_));
  }

  // Hands the answer to the asynchronous stage.
  void Complete(const Answer& answer) {
    // Held to the end of the function, so the data, the sizes and the status all change under one
    // hold.
    AsyncRequestListHold hold;
    std::string text;
    // Login data is user, zero, password, zero. For "ann" and "pw" that is 7 bytes with received
    // 3, dataSize 7 and httpStatus 4. A cancel leaves two zeros, received 0 and httpStatus 0; an
    // empty user name also gives httpStatus 0.
    if (kind_ == kKindLogin) {
      const std::string user = answer.ok ? Cut(answer.text) : "";
      const int32_t n = static_cast<int32_t>(user.size());
      text = user;
      text.push_back('\0');
      if (answer.ok) text += Cut(answer.password);
      data.assign(text.begin(), text.end());
      data.push_back(0);
      received = n;
      dataSize = static_cast<int32_t>(data.size());
      httpStatus = n > 0 ? n + 1 : 0;
    } else {
      // Here received counts the closing zero as well, unlike the login: the text "42" gives 3. A
      // cancel leaves just the zero byte and httpStatus 0.
      if (answer.ok) text = kind_ == kKindQuestion ? "1" : kind_ == kKindMessage ? "OK" : Cut(answer.text);
      data.assign(text.begin(), text.end());
      data.push_back(0);
      dataSize = received = static_cast<int32_t>(data.size());
      httpStatus = answer.ok ? 1 : 0;
    }
    // Written last, after everything ProcessDialog reads is in place.
    status = kAsyncStatusComplete;
  }

  int32_t kind() const { return kind_; }

  // Null whenever the request is not queued or is the last one; DialogQueue_Append depends on that
  // to end the list.
  DialogRequest* nextInQueue = nullptr;

 private:
  int32_t kind_;
  std::string first_, second_, third_;
  DialogChild child_;
};

// Walks the links rather than the requests, so an empty queue needs no special case. The request
// must not be queued already and its nextInQueue must be null.
void DialogQueue_Append(DialogRequest* request) {
  DialogRequest** link = &g_DialogQueue;
  while (*link != nullptr) link = &(*link)->nextInQueue;
  *link = request;
}

// 'link' is the pointer that leads to the request, be it the queue head or a neighbour's field.
// Removing B from A, B, C makes A point to C; a request that is not queued changes nothing.
void DialogQueue_Remove(DialogRequest* request) {
  for (DialogRequest** link = &g_DialogQueue; *link != nullptr; link = &(*link)->nextInQueue) {
    if (*link == request) {
      *link = request->nextInQueue;
      // Resets the request to its unqueued state, so it no longer points at a neighbour that may
      // be destroyed before it.
      request->nextInQueue = nullptr;
      return;
    }
  }
}

// Shows the head without removing it. It keeps its place until its event is built, which is what
// holds the later requests back.
void ShowNextDialog() {
  if (g_DialogQueue != nullptr) g_DialogQueue->Show();
}

// The cast holds because only DialogRequest::Show installs this function, on its own request.
void PollDialog(HTTP_REQ_CONTEXT* request) { static_cast<DialogRequest*>(request)->PollChild(); }

// Turns a completed request into the map its Dialog event carries, then lets the next dialog open.
// Each map entry is passed as key, number and string, and the leading count must match the number
// of such triples.
int32_t ProcessDialog(HTTP_REQ_CONTEXT* request, void*, int32_t* mapOut) {
  auto* dialog = static_cast<DialogRequest*>(request);
  const char* bytes = reinterpret_cast<const char*>(request->data.data());
  const size_t size = request->data.size();
  const double id = request->id;
  const double status = request->httpStatus;
  switch (dialog->kind()) {
    case kKindText: {
      // Complete always ends the data with a zero, so it can be read as a C string. "value" is its
      // leading number: "12abc" gives 12 and "abc" gives 0. A cancel and an empty answer both give
      // "", and only "status" tells them apart.
      const std::string text(bytes != nullptr ? bytes : "");
      *mapOut = DsMap_CreateWithPairs(4, "id", id, static_cast<const char*>(nullptr), "result",
                                      0.0, text.c_str(), "value", std::atof(text.c_str()),
                                      static_cast<const char*>(nullptr), "status", status,
                                      static_cast<const char*>(nullptr));
      break;
    }
    case kKindQuestion: {
      const bool yes = status != 0;
      *mapOut = DsMap_CreateWithPairs(4, "id", id, static_cast<const char*>(nullptr), "result",
                                      0.0, yes ? "1" : "", "value", yes ? 1.0 : 0.0,
                                      static_cast<const char*>(nullptr), "status", status,
                                      static_cast<const char*>(nullptr));
      break;
    }
    case kKindMessage:
      *mapOut = DsMap_CreateWithPairs(2, "id", id, static_cast<const char*>(nullptr), "status",
                                      status, static_cast<const char*>(nullptr));
      break;
    default: {
      // For a login, received is the length of the user name; it is clamped to between 0 and the
      // data size before being used as a length.
      const size_t userBytes = std::min(static_cast<size_t>(std::max(request->received, 0)), size);
      const std::string user(bytes != nullptr ? bytes : "", userBytes);
      std::string password;
      // The password starts just past the user name's zero. With "ann" and "pw", 4 is below 7, so
      // it is read from offset 4 up to the closing zero.
      if (request->received + 1 < request->dataSize && userBytes + 1 < size) {
        password = std::string(bytes + userBytes + 1);
      }
      *mapOut = DsMap_CreateWithPairs(4, "id", id, static_cast<const char*>(nullptr), "username",
                                      0.0, user.c_str(), "password", 0.0, password.c_str(),
                                      "status", status, static_cast<const char*>(nullptr));
      break;
    }
  }
  // Must come before ShowNextDialog, which shows the queue's head: while this request is still
  // linked, that would be the dialog just answered.
  DialogQueue_Remove(dialog);
  ShowNextDialog();
  return kDialogEvent;
}

// Returns the id that later comes back as "id" in the event's map, which is how a game matches an
// answer to its call.
double QueueDialog(int32_t kind, std::string first, std::string second, std::string third) {
  DialogRequest* request = AsyncRequest_New<DialogRequest>(false, kind, std::move(first),
                                                           std::move(second), std::move(third));
  DialogQueue_Append(request);
  // True only when the queue was empty before. Otherwise an earlier dialog is still unanswered,
  // and ProcessDialog will show this one in its turn.
  if (g_DialogQueue == request) request->Show();
  return request->id;
}

// The window caption once the game set one, else the game's display name.
std::string Caption() {
  if (g_DialogCaption != nullptr && *g_DialogCaption != '\0') return g_DialogCaption;
  return g_GameFile.header.displayName;
}

// A message argument: in older games "#" is a line break and "\\#" a "#".
std::string MessageText(int32_t argc, RValue* args, int32_t index) {
  std::string text = ArgGetString(argc, args, index);
  // Newer games get the text as written, with "#" and backslashes untouched.
  if (g_GameFile.header.newBehaviour) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "a#b\#c" becomes "a", a line break, then "b#c". The extra step over "#" keeps it from being
    // read as a line break too; a backslash not followed by "#" is copied.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
      out += '#';
      ++i;
    } else {
      out += text[i] == '#' ? '\n' : text[i];
    }
  }
  return out;
}

// ---- Modal and asynchronous built-ins ----

void F_ShowMessage(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  AskModal(kKindMessage, Caption(), MessageText(argc, args, 0), "");
  IO_Clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const Answer a = AskModal(kKindQuestion, Caption(), MessageText(argc, args, 0), "");
  // Yes gives 1, while No or a cancel gives 0. Without a display the default answer is Yes, so the
  // result is 1.
  RValue_SetReal(&result, a.ok ? 1.0 : 0.0);
  IO_Clear();
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, QueueDialog(kKindMessage, Caption(), MessageText(argc, args, 0), ""));
  IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, QueueDialog(kKindQuestion, Caption(), MessageText(argc, args, 0), ""));
  IO_Clear();
}

void F_ShowError(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ReportErrorText(ArgGetString(argc, args, 0));
  // The header's first byte doubles as the quiet switch of debugger events.
  if (g_GameFile.header.newBehaviour && g_GameFile.header.debuggingDisabledByte == 0) {
    Debug_AddEvent(1, "Show error");
  }
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  g_pOutputConsole->Output("show_info(str) not supported\n");
  IO_Clear();
}

void F_GetString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string prompt = ArgGetString(argc, args, 0);
  const Answer a = AskModal(kKindText, Caption(), prompt, Cut(ArgGetString(argc, args, 1)));
  // A cancel gives "", the same as an empty text answered with OK.
  RValueSetRefString(&result, a.ok ? Cut(a.text).c_str() : "");
  IO_Clear();
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string prompt = ArgGetString(argc, args, 0);
  const Answer a = AskModal(kKindText, Caption(), prompt, Cut(ArgGetString(argc, args, 1)));
  // A cancel leaves the result as the caller set it. Text is converted by its leading number and
  // not rounded: "3.5" gives 3.5 and "abc" gives 0.
  if (a.ok) RValue_SetReal(&result, std::atof(Cut(a.text).c_str()));
  IO_Clear();
}

// Also serves get_integer_async: the event's map holds both the text and its numeric value, so one
// handler is enough.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string prompt = ArgGetString(argc, args, 0);
  RValue_SetReal(&result,
                 QueueDialog(kKindText, Caption(), prompt, Cut(ArgGetString(argc, args, 1))));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string user = Cut(ArgGetString(argc, args, 0));
  // The user name takes the place the other kinds use for the caption; a login has no caption of
  // its own, and the program's title is fixed.
  RValue_SetReal(&result, QueueDialog(kKindLogin, user, Cut(ArgGetString(argc, args, 1)), ""));
}

// ---- File dialogs ----

struct FileDialogArgs {
  // Directory and title stay empty for the two-argument built-ins, and AskFile then leaves the
  // matching options out.
  std::string filter, name, directory, title;
  bool save = false;
};

// "desc|mask;mask|desc|mask" as the dialog program's "desc | mask mask" filters.
std::vector<std::string> ProgramFilters(const std::string& filter) {
  std::vector<std::string> parts;
  // The test includes the end of the string so that an empty part after a final bar is kept; the
  // step past the last part then ends the loop.
  for (size_t at = 0; at <= filter.size();) {
    size_t end = filter.find('|', at);
    if (end == std::string::npos) end = filter.size();
    parts.push_back(filter.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> filters;
  // A last description without masks has no partner and is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string masks = parts[i + 1];
    std::replace(masks.begin(), masks.end(), ';', ' ');
    filters.push_back("--file-filter=" + parts[i] + " | " + masks);
  }
  return filters;
}

// No value means no file was chosen, whether by cancel, empty answer or lack of a way to ask.
std::optional<std::string> AskFile(const FileDialogArgs& d) {
  if (Canned_Enabled()) {
    const Answer a = Canned_Next(kKindText);
    if (!a.ok || a.text.empty()) return std::nullopt;
    return a.text;
  }
  if (Dialog_HaveDisplay() && Dialog_HaveProgram()) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (d.save) {
      argv.push_back("--save");
      argv.push_back("--confirm-overwrite");
    }
    if (!d.title.empty()) argv.push_back("--title=" + d.title);
    std::string start = d.directory;
    // The slash joins directory and name: "saves" and "a.txt" become "saves/a.txt". With no name,
    // it leaves a path that ends as a directory.
    if (!start.empty() && start.back() != '/') start += '/';
    if (!start.empty() || !d.name.empty()) argv.push_back("--filename=" + start + d.name);
    for (std::string& f : ProgramFilters(d.filter)) argv.push_back(std::move(f));
    DialogChild child;
    if (DialogChild_Start(&child, argv)) {
      DialogChild_Poll(&child, true);
      const std::string path = DialogChild_Answer(child);
      // Both are needed: a zero exit code with no path is still treated as a cancel.
      if (child.exitCode == 0 && !path.empty()) return path;
      return std::nullopt;
    }
  }
  std::fprintf(stderr, "%s\n%s\n", d.save ? "Save file" : "Open file", d.name.c_str());
  std::fflush(stderr);
  return std::nullopt;
}

// Appends the save filter's default extension (its first mask) to a chosen name without one.
std::string WithDefaultExtension(const std::string& path, const std::string& filter) {
  std::string ext = FileDialog_DefaultExtension(filter);
  // With several masks the extension text runs on to the next bar: "txt;*.log" is cut to "txt"
  // here.
  ext = ext.substr(0, ext.find(';'));
  // A mask such as "*.*" yields "*", which is no real extension, so the name stays as chosen.
  if (ext.empty() || ext.find_first_of("*?") != std::string::npos) return path;
  // Only the last path part is searched for a dot: "/a.b/save" still gets ".txt", while
  // "/a.b/save.dat" is kept.
  const size_t slash = path.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf.find('.') != std::string::npos) return path;
  return path + "." + ext;
}

void RunFileDialog(RValue& result, int32_t argc, RValue* args, bool save, bool ext) {
  FileDialogArgs d;
  d.save = save;
  d.filter = ArgGetString(argc, args, 0);
  d.name = ArgGetString(argc, args, 1);
  if (ext) {
    d.directory = ArgGetString(argc, args, 2);
    d.title = ArgGetString(argc, args, 3);
  }
  std::optional<std::string> path = AskFile(d);
  // Done before the path is listed, so the path on the write list is exactly the one the game
  // receives.
  if (path && save) path = WithDefaultExtension(*path, d.filter);
  // The whole path goes onto the allow-list: a path cut to a fixed length would admit some other
  // file, or none.
  if (path) PathList_Add(save ? &g_WritePathList : &g_ReadPathList, path->c_str(), false);
  RValueSetRefString(&result, path ? path->c_str() : "");
  IO_Clear();
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RunFileDialog(result, argc, args, false, false);
}
void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RunFileDialog(result, argc, args, true, false);
}
void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RunFileDialog(result, argc, args, false, true);
}
void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RunFileDialog(result, argc, args, true, true);
}

// ---- The high-score table drawn ----

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t x1 = ArgGetInt32(argc, args, 0);
  const int32_t y1 = ArgGetInt32(argc, args, 1);
  const int32_t x2 = ArgGetInt32(argc, args, 2);
  const int32_t y2 = ArgGetInt32(argc, args, 3);
  // A tenth of the height, cut toward zero: 100 to 300 gives 20, and 100 to 205 gives 10. The
  // subtraction is done in 64 bits because the difference of two 32-bit values can overflow.
  const int32_t step = static_cast<int32_t>((static_cast<int64_t>(y2) - y1) / 10);
  int64_t y = y1;
  for (int32_t place = 0; place < kHighScoreEntries; ++place, y += step) {
    Text_Draw(static_cast<float>(x1), static_cast<float>(y), HighScore_Name(place), -1, -1);
    char score[256];
    std::snprintf(score, sizeof(score), "%d", HighScore_Value(place));
    // Subtracting the text's width right-aligns the scores at x2, while names start at x1.
    Text_Draw(static_cast<float>(x2 - Text_StringWidth(score, -1)), static_cast<float>(y), score,
              -1, -1);
  }
}

// The number in each row is the argument count. Handlers read their arguments by position, so the
// two have to be changed together.
constexpr BuiltinDef kDialogBuiltins[] = {
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"draw_highscore", F_DrawHighscore, 4},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
};

}  // namespace

// "Text|*.txt;*.log|All|*.*" gives "txt;*.log"; cutting that to one mask is left to
// WithDefaultExtension.
std::string FileDialog_DefaultExtension(const std::string& filter) {
  const size_t bar = filter.find('|');
  if (bar == std::string::npos) return "";
  const size_t end = filter.find('|', bar + 1);
  const size_t dot = filter.find('.', bar + 1);
  // A dot beyond the second bar belongs to the next filter, so "All|*|Text|*.txt" gives "".
  if (dot == std::string::npos || (end != std::string::npos && dot > end)) return "";
  return filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
}

void Dialog_RegisterBuiltins() {
  CodeRegisterBuiltins(kDialogBuiltins, std::size(kDialogBuiltins));
}
