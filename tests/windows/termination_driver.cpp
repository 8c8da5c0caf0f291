// Stands in for the application under Wine: termination requests forwarded
// as the setup hook forwards them, with the main thread ending the process
// once asked, as the shell's exit does. Prints "ready" once the forwarding is
// in place and "exit requested: <code>" before it ends with 0.

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "os/termination.h"

int main() {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<int> requested;
  talvane::os::forward_termination_requests([&](int code) {
    std::lock_guard guard(mutex);
    requested = code;
    changed.notify_all();
  });
  std::printf("ready\n");
  std::fflush(stdout);
  std::unique_lock lock(mutex);
  if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return requested.has_value(); })) {
    return 2;
  }
  std::printf("exit requested: %u\n", static_cast<unsigned>(*requested));
  std::fflush(stdout);
  return 0;
}
