#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "os/process.h"

namespace talvane {

// The one piece of state the threads share: the Vorn Main child that this
// application started, if any. The lock is held only for each operation's
// own step, never across anything slow.
//
// Taking the record at exit also closes the slot, and a launch announces
// itself first: so a Vorn Main is never started once the exit handling has
// looked, and one being started while it looks is waited for and handed over
// with the record, instead of outliving the application.
class Server {
 public:
  enum class ChildState { none, running, ended };
  // How a recorded child ended: status 0 is its own decision to stop.
  enum class Ending { none, clean, abnormal };

  // Announces that a child is about to be started; false once the slot has
  // been taken, and then nothing must be started.
  bool begin_launch();

  // Ends an announced launch that failed.
  void abandon_launch();

  // Puts `child` in and ends the announced launch; a record already there is
  // released (its handles closed, its process left running).
  void record(os::Child child);

  // Asks, without waiting, whether the recorded child has ended; the record
  // stays.
  ChildState query_exit();

  // Stops what is left of the recorded child's tree, reaps it and empties
  // the slot, and says how it ended; with `only_ended`, only a child that has
  // ended already. `none`, and nothing done, when there is no such child. The
  // slot stays open. Only the thread that records calls it.
  Ending stop_child(bool only_ended);

  // Removes the record, leaves the slot empty and closes it. Waits for an
  // announced launch to end first, so that its child is part of the record,
  // and for the stop of an ended child, so that none of its tree outlives
  // the application.
  std::optional<os::Child> take();

 private:
  std::mutex lock_;
  std::condition_variable launch_ended_;
  std::optional<os::Child> child_;
  bool launching_ = false;
  bool stopping_ = false;
  bool closed_ = false;
};

}  // namespace talvane
