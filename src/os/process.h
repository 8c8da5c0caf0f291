#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace talvane::os {

// Platform handles of a started child: a pid (and pidfd) on Linux, the
// process and thread handles on Windows. Defined by each backend.
struct NativeChild;

// The record of a child process that this application started. Releasing it
// closes its handles; it neither stops the process nor waits for it. On Linux
// the child is not reaped before stop_process_tree, so its pid cannot be
// reused while the record lives.
class Child {
 public:
  explicit Child(std::unique_ptr<NativeChild> native);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  unsigned long id() const;

  // Asks without waiting whether the process has ended: waitid with WNOWAIT
  // (Linux), WaitForSingleObject(0) then GetExitCodeProcess (Windows). A query
  // that fails counts as still running.
  bool has_ended() const;

  // Asks without waiting whether the process has ended with status 0, its
  // own decision to stop; false while it runs and after a signal, a crash or
  // any other status.
  bool ended_cleanly() const;

  // Calls `on_end` once, on a thread that is not the caller's, as soon as the
  // process has ended: a thread blocked in waitid(WEXITED | WNOWAIT) (Linux),
  // or in a wait on the process and a cancel event (Windows). Nothing polls,
  // and the child stays unreaped, so its id stays ours until
  // stop_process_tree. The watch ends with the stop or the release of the
  // record, which never wait for an end that has not come but wait for an
  // `on_end` that runs to return: once they return, `on_end` has run for the
  // last time. `on_end` must not stop or release this child itself. At most
  // one watch per child.
  void watch_end(std::function<void()> on_end);

  NativeChild& native() { return *native_; }

 private:
  std::unique_ptr<NativeChild> native_;
};

// Starts `program` with `arguments` in `working_folder`, with standard input
// on the null device, no console window (Windows), in a new process group
// with no other descriptor inherited (Linux), and this process's environment
// (on Linux without the variables it set for itself alone,
// os/linux/own_environment.h).
// On Windows the child starts (suspended until then) in a job that no
// process of its tree can leave and that ends the tree when this process
// ends, however it ends. Standard output and error are appended to
// `output_file`, created if need be, or go to the null device when it is
// empty. The file is opened without following a link and refused unless it
// is a regular file of this user (Linux); it is shared for reading, writing
// and deletion, so that the child can open it itself (Windows). A relative
// program is resolved from this process's folder, and the child is started
// as that full path (argv[0], the command line's first word). The error text
// is the system's message for the code followed by " (os error N)", after
// the output file's path where that file is the cause, else after the name
// of the call that failed ("posix_spawn failed: ", "CreateProcessW failed: ").
Result<Child> spawn(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder,
                    const std::filesystem::path& output_file = {});

// Stops the child and its whole process tree and blocks until the child has
// ended. Linux: SIGKILL to the child's process group and to every descendant
// found through parent links, then to the child, then waitpid without limit.
// Windows: taskkill /PID n /T /F from the system folder and its wait, then
// TerminateProcess(child, 1), then an infinite wait. Every failure is silent.
void stop_process_tree(Child& child);

}  // namespace talvane::os
