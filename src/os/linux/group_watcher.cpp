#include "os/linux/group_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace talvane::os {
namespace {

struct Lifeline {
  int read_end = -1;
  int write_end = -1;  // open until the process ends
};

// Both ends close on exec, so no program this process starts holds the
// writing end and keeps the watchers waiting.
const Lifeline& lifeline() {
  static const Lifeline line = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return Lifeline{};
    return Lifeline{ends[0], ends[1]};
  }();
  return line;
}

// The system shell reads the lifeline until its end and then stops the
// group, whose id it takes as $0, never as script text. The signals that a
// terminal or a session sends this process's group are ignored: this process
// stops the group itself then, and ends the watcher first.
constexpr const char* watch_script =
    "trap '' HUP INT QUIT TERM TSTP TTIN TTOU; read -r _; kill -s KILL -- \"-$0\"";

}  // namespace

pid_t watch_group(pid_t group) {
  const Lifeline& line = lifeline();
  if (line.read_end < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int code = posix_spawn_file_actions_adddup2(&actions, line.read_end, 0);
  if (!code) code = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!code) code = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!code) code = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string shell = "/bin/sh";
  std::string option = "-c";
  std::string script = watch_script;
  std::string group_text = std::to_string(group);
  char* argv[] = {shell.data(), option.data(), script.data(), group_text.data(), nullptr};
  pid_t watcher = -1;
  if (!code) code = posix_spawn(&watcher, shell.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return code ? -1 : watcher;
}

void end_watcher(pid_t watcher) {
  if (watcher <= 0) return;
  kill(watcher, SIGKILL);
  while (waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace talvane::os
