#pragma once

// The one way onto a backend's main thread. Every call that must run on the
// main loop (a window's scripts and navigations, the exit request) is posted
// here as a closure; the queue keeps them in the order posted, from all
// threads, and runs them when the loop calls run_pending.
//
// What a backend supplies: a wake-up that is safe from any thread, never
// calls back into the queue, and carries no pointer (a GSource's ready time, a message posted to a
// message-only window), after which its loop calls run_pending on the main
// thread. Since the closures stay in the queue, which the backend's
// application object owns, nothing is lost or leaked when a window is gone
// or a wake-up is dropped with its window: closures hold windows weakly.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/result.h"

namespace talvane::shell {

class MainQueue {
 public:
  using Task = std::function<void()>;

  // Made on the main thread, which it remembers.
  explicit MainQueue(std::function<void()> wake);
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. Wakes the loop only when no wake-up is outstanding yet.
  void post(Task task);

  // Main thread: runs what was posted before the call, in order. Tasks that
  // these post run on the next wake-up, so a task that posts again cannot
  // starve the loop.
  void run_pending();

  // Main thread, when the loop has ended: drops what still waits; later
  // posts are dropped at once, and no wake-up comes after it returns.
  void close();

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // An error naming `operation` off the main thread, success on it.
  Status require_main_thread(const char* operation) const;

 private:
  const std::function<void()> wake_;
  const std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<Task> tasks_;    // guarded
  bool wake_pending_ = false;  // guarded
  bool closed_ = false;        // guarded
};

}  // namespace talvane::shell
