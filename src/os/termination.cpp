#include "os/termination.h"

#include <mutex>
#include <utility>

#include "os/termination_forwarding.h"

namespace talvane::os {
namespace {

// Never destroyed: a listener's thread may use it while the process ends.
struct Target {
  std::mutex mutex;
  std::function<void(int)> request_exit;  // guarded
};
Target& target() {
  static Target* const forwarding = new Target;
  return *forwarding;
}

}  // namespace

void request_termination_exit(int exit_code) {
  std::lock_guard guard(target().mutex);
  if (target().request_exit) target().request_exit(exit_code);
}

void forward_termination_requests(std::function<void(int exit_code)> request_exit) {
  {
    std::lock_guard guard(target().mutex);
    target().request_exit = std::move(request_exit);
  }
  static std::once_flag started;
  std::call_once(started, start_termination_forwarding);
}

}  // namespace talvane::os
