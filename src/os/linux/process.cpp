#include "os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "os/linux/group_watcher.h"
#include "os/linux/own_environment.h"
#include "os/system.h"

namespace talvane::os {

// What the thread that waits for a child's end calls, unless the record
// went first.
struct EndWatch {
  std::mutex lock;
  bool cancelled = false;
  std::function<void()> on_end;
};

struct NativeChild {
  NativeChild(pid_t id, int fd) : pid(id), pidfd(fd) {}
  NativeChild(const NativeChild&) = delete;
  NativeChild& operator=(const NativeChild&) = delete;
  // The watcher goes with the record: whoever reaps a released child could
  // leave it a group id that is no longer the child's.
  ~NativeChild() {
    end_watcher(watcher);
    stop_watching_end();
    if (pidfd >= 0) close(pidfd);
  }

  // A reaped child's thread has returned; a released running one's is left
  // to wait, and calls nothing when it ends.
  void stop_watching_end() {
    if (!end_thread.joinable()) return;
    {
      std::lock_guard guard(end_watch->lock);
      end_watch->cancelled = true;
    }
    if (reaped)
      end_thread.join();
    else
      end_thread.detach();
  }

  pid_t pid;
  int pidfd;  // -1 on kernels without pidfd_open
  // Once reaped, the pid may belong to someone else: nothing may signal it.
  bool reaped = false;
  // Stops the child's group if this process ends while the record lives.
  pid_t watcher = -1;
  std::shared_ptr<EndWatch> end_watch;
  std::thread end_thread;
};

Child::Child(std::unique_ptr<NativeChild> native) : native_(std::move(native)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

unsigned long Child::id() const { return static_cast<unsigned long>(native_->pid); }

bool Child::has_ended() const {
  if (native_->reaped) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its pid stays ours until the stop.
  if (waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == native_->pid;
}

bool Child::ended_cleanly() const {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == native_->pid && info.si_code == CLD_EXITED && info.si_status == 0;
}

void Child::watch_end(std::function<void()> on_end) {
  auto watch = std::make_shared<EndWatch>();
  watch->on_end = std::move(on_end);
  native_->end_watch = watch;
  native_->end_thread = std::thread([watch, pid = native_->pid] {
    siginfo_t info{};
    // Returns on the end itself, or at once for a child that someone else
    // reaped already: either way it has ended.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard guard(watch->lock);
    if (!watch->cancelled) watch->on_end();
  });
}

namespace {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// The launch error names the call that failed: several of them can fail
// with the same code, and a report should say which one did.
Error call_failed(const char* call, int code) {
  return Error{std::string(call) + " failed: " + os_error_text(code)};
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

  // GTK and WebKit keep descriptors without close-on-exec; the child must
  // not hold them. Output goes to `output` (a descriptor), or to the null
  // device when it is -1.
  Status add_stdio_and_close_rest(int output, const std::filesystem::path& working_folder) {
    if (int code = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0))
      return call_failed("posix_spawn_file_actions_addopen", code);
    if (output < 0) {
      if (int code = posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0))
        return call_failed("posix_spawn_file_actions_addopen", code);
    } else if (int code = posix_spawn_file_actions_adddup2(&actions_, output, 1)) {
      return call_failed("posix_spawn_file_actions_adddup2", code);
    }
    if (int code = posix_spawn_file_actions_adddup2(&actions_, 1, 2))
      return call_failed("posix_spawn_file_actions_adddup2", code);
    if (int code = posix_spawn_file_actions_addclosefrom_np(&actions_, 3))
      return call_failed("posix_spawn_file_actions_addclosefrom_np", code);
    // An empty folder (an empty VORN_REPO) means the current one.
    if (!working_folder.empty()) {
      if (int code = posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str()))
        return call_failed("posix_spawn_file_actions_addchdir_np", code);
    }
    return {};
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

  // Its own process group lets the stop reach the whole tree with one
  // signal; the signal state is reset so that the child starts as fresh as
  // one started from a shell, whatever the spawning thread blocked or ignored.
  Status add_new_group_and_default_signals() {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int code = posix_spawnattr_setpgroup(&attributes_, 0))
      return call_failed("posix_spawnattr_setpgroup", code);
    if (int code = posix_spawnattr_setsigmask(&attributes_, &none))
      return call_failed("posix_spawnattr_setsigmask", code);
    if (int code = posix_spawnattr_setsigdefault(&attributes_, &all))
      return call_failed("posix_spawnattr_setsigdefault", code);
    if (int code = posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
      return call_failed("posix_spawnattr_setflags", code);
    return {};
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~OwnedDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error file_error(const std::filesystem::path& path, const std::string& cause) {
  return Error{path_text(path) + ": " + cause};
}

// The file may sit in a folder that every user can write to (/tmp), where
// another user could have put a link or a file of their own under its name:
// neither is written through. Non-blocking, so that a planted FIFO cannot
// hold the open.
Result<OwnedDescriptor> open_output_file(const std::filesystem::path& path) {
  OwnedDescriptor file(open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
      0600));
  if (file.get() < 0) return file_error(path, os_error_text(errno));
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return file_error(path, os_error_text(errno));
  if (!S_ISREG(status.st_mode)) return file_error(path, "not a regular file");
  if (status.st_uid != geteuid()) return file_error(path, "owned by another user");
  if (fcntl(file.get(), F_SETFL, O_APPEND) != 0) return file_error(path, os_error_text(errno));
  return file;
}

// The child changes folder before it executes, so a relative program would
// be looked up from the wrong place; it is resolved from ours first, as
// process creation does elsewhere. argv[0] names the same absolute path: an
// interpreter finds its virtual environment from it, and a relative one would
// point into the child's folder instead.
std::filesystem::path program_from_here(const std::filesystem::path& program) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(program, error);
  return error ? program : absolute;
}

struct ProcessLinks {
  pid_t pid;
  pid_t parent;
};

std::optional<ProcessLinks> read_links(const char* pid_text) {
  const std::string stat_path = std::string("/proc/") + pid_text + "/stat";
  std::FILE* file = std::fopen(stat_path.c_str(), "re");
  if (!file) return std::nullopt;
  char buffer[1024];
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string stat(buffer, length);
  // The command name in parentheses may itself hold ") ".
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) != 2) {
    return std::nullopt;
  }
  return ProcessLinks{static_cast<pid_t>(std::stol(pid_text)), static_cast<pid_t>(parent)};
}

bool is_pid_name(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

std::unordered_multimap<pid_t, pid_t> children_by_parent() {
  std::unordered_multimap<pid_t, pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = readdir(proc)) {
    if (!is_pid_name(entry->d_name)) continue;
    if (auto links = read_links(entry->d_name)) children.emplace(links->parent, links->pid);
  }
  closedir(proc);
  return children;
}

// Collected before any signal: a descendant whose parent dies is reparented
// and can no longer be told from an unrelated process.
std::vector<pid_t> descendants_of(pid_t root) {
  const auto children = children_by_parent();
  std::vector<pid_t> found;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return found;
}

void kill_child(const NativeChild& child) {
  if (child.pidfd >= 0 && pidfd_send_signal(child.pidfd, SIGKILL, nullptr, 0) == 0) return;
  kill(child.pid, SIGKILL);
}

void wait_without_limit(NativeChild& child) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(child.pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  child.reaped = true;
}

}  // namespace

Result<Child> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder,
                    const std::filesystem::path& output_file) {
  OwnedDescriptor output;
  if (!output_file.empty()) {
    auto opened = open_output_file(output_file);
    if (!opened) return opened.error();
    output = std::move(opened).value();
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  if (Status added = actions.add_stdio_and_close_rest(output.get(), working_folder); !added)
    return added.error();
  if (Status added = attributes.add_new_group_and_default_signals(); !added) return added.error();

  const std::filesystem::path executable = program_from_here(program);
  std::vector<char*> argv;
  std::string program_text = executable.native();
  argv.push_back(program_text.data());
  std::vector<std::string> argument_texts(arguments);
  for (auto& argument : argument_texts) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<char*> environment = environment_for_programs_started();
  pid_t pid = 0;
  if (int code = posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                             environment.data()))
    return call_failed("posix_spawn", code);
  const int pidfd = pidfd_open(pid, 0);
  auto native = std::make_unique<NativeChild>(pid, pidfd);
  native->watcher = watch_group(pid);
  return Child(std::move(native));
}

void stop_process_tree(Child& child) {
  NativeChild& native = child.native();
  if (native.reaped) return;
  end_watcher(std::exchange(native.watcher, -1));
  const auto descendants = descendants_of(native.pid);
  kill(-native.pid, SIGKILL);
  for (const pid_t descendant : descendants) kill(descendant, SIGKILL);
  kill_child(native);
  // Its waitid returns on the end and leaves the child unreaped, so the pid
  // it waits on cannot be another's by the time the child is reaped below.
  if (native.end_thread.joinable()) native.end_thread.join();
  wait_without_limit(native);
}

}  // namespace talvane::os
