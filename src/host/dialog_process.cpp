// Dialog child processes and the SDL yes/no box.
#include "host/dialog_process.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/dialog.h"
#include "host/window.h"

// Runs a helper program behind a pipe and gathers its output over repeated calls.
// DialogChild_Start spawns it and stores the pid and the pipe's read end; DialogChild_Poll drains
// the pipe to its end, then reaps the process and sets exitCode, and only then is the answer
// complete. A negative exitCode means not yet reaped, which the destructor relies on. The yes/no
// box uses no child and blocks inside SDL.
extern char** environ;

namespace {

constexpr const char* kDialogProgram = "zenity";

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Appends whatever is readable now; false once the pipe reached its end.
bool Drain(DialogChild* child) {
  char block[4096];
  for (;;) {
    const ssize_t n = read(child->fd, block, sizeof(block));
    if (n > 0) {
      child->out.append(block, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // An empty but open pipe keeps the child running; any other read error counts as the end, so
    // polling moves on to reaping.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

DialogChild::~DialogChild() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (pid > 0 && exitCode < 0) {
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(&fd);
}

bool DialogChild_Start(DialogChild* child, const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read would never report the end of the pipe.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return false;
  }
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  child->pid = pid;
  child->fd = pipeFds[0];
  child->out.clear();
  child->exitCode = -1;
  return true;
}

bool DialogChild_Poll(DialogChild* child, bool wait) {
  if (child->exitCode >= 0) return true;
  if (child->pid <= 0) {
    child->exitCode = 1;
    return true;
  }
  while (child->fd >= 0) {
    if (!Drain(child)) {
      CloseFd(&child->fd);
      break;
    }
    if (!wait) return false;
    pollfd p = {child->fd, POLLIN, 0};
    poll(&p, 1, -1);
  }
  int status = 0;
  pid_t done;
  // The child can close its output before it exits. Then done is 0, and the next poll skips the
  // closed pipe and comes straight here.
  while ((done = waitpid(child->pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == 0) return false;
  // A child ended by a signal has no exit status and gets 1, so it never passes for OK.
  child->exitCode = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  return true;
}

std::string DialogChild_Answer(const DialogChild& child) {
  std::string answer = child.out;
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

bool Dialog_HaveProgram() {
  static const bool found = [] {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    // For "/bin:/usr/bin", at is 0, then 5, then 14, which is past size 13 and ends the loop.
    // Empty entries are skipped.
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      const std::string file = dirs.substr(at, end - at) + "/" + kDialogProgram;
      if (end > at && access(file.c_str(), X_OK) == 0) return true;
      at = end + 1;
    }
    return false;
  }();
  return found;
}

bool Dialog_HaveDisplay() { return g_DialogBackend.messageBox != nullptr; }

bool Dialog_AskYesNo(const char* caption, const char* text) {
  if (!Dialog_HaveDisplay()) return true;
  const SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"}};
  SDL_MessageBoxData data = {};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = g_MainWindow;
  data.title = caption;
  data.message = text;
  data.numbuttons = 2;
  data.buttons = buttons;
  int pressed = 1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return true;
  return pressed == 1;
}
