#include "server/server_slot.h"

#include <utility>

namespace talvane {

bool Server::begin_launch() {
  std::lock_guard guard(lock_);
  if (closed_) return false;
  launching_ = true;
  return true;
}

void Server::abandon_launch() {
  {
    std::lock_guard guard(lock_);
    launching_ = false;
  }
  launch_ended_.notify_all();
}

void Server::record(os::Child child) {
  std::optional<os::Child> released;
  {
    std::lock_guard guard(lock_);
    released = std::exchange(child_, std::move(child));
    launching_ = false;
  }
  launch_ended_.notify_all();
  // `released` closes its handles here, outside the lock.
}

Server::ChildState Server::query_exit() {
  std::lock_guard guard(lock_);
  if (!child_) return ChildState::none;
  return child_->has_ended() ? ChildState::ended : ChildState::running;
}

Server::Ending Server::stop_child(bool only_ended) {
  std::optional<os::Child> child;
  {
    std::lock_guard guard(lock_);
    if (!child_ || (only_ended && !child_->has_ended())) return Ending::none;
    child = std::exchange(child_, std::nullopt);
    stopping_ = true;
  }
  // Read before the stop reaps it.
  const Ending ending = child->ended_cleanly() ? Ending::clean : Ending::abnormal;
  os::stop_process_tree(*child);
  child.reset();
  {
    std::lock_guard guard(lock_);
    stopping_ = false;
  }
  launch_ended_.notify_all();
  return ending;
}

std::optional<os::Child> Server::take() {
  std::unique_lock lock(lock_);
  closed_ = true;
  launch_ended_.wait(lock, [this] { return !launching_ && !stopping_; });
  return std::exchange(child_, std::nullopt);
}

}  // namespace talvane
