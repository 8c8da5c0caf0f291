#pragma once

#include <mutex>
#include <optional>

#include "os/process.h"

namespace talvane {

// The one piece of state the threads share: the Vorn Main child that this
// application started, if any. The lock is held only for each operation's
// own step, never across anything slow.
class Server {
 public:
  enum class ChildState { none, running, ended };

  // Puts `child` in; a record already there is released (its handles
  // closed, its process left running).
  void record(os::Child child);

  // Asks, without waiting, whether the recorded child has ended; the record
  // stays.
  ChildState query_exit();

  // Removes the record and leaves the slot empty.
  std::optional<os::Child> take();

 private:
  std::mutex lock_;
  std::optional<os::Child> child_;
};

}  // namespace talvane
