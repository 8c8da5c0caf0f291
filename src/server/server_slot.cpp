#include "server/server_slot.h"

#include <utility>

namespace talvane {

void Server::record(os::Child child) {
  std::optional<os::Child> released;
  {
    std::lock_guard guard(lock_);
    released = std::exchange(child_, std::move(child));
  }
  // `released` closes its handles here, outside the lock.
}

Server::ChildState Server::query_exit() {
  std::lock_guard guard(lock_);
  if (!child_) return ChildState::none;
  return child_->has_ended() ? ChildState::ended : ChildState::running;
}

std::optional<os::Child> Server::take() {
  std::lock_guard guard(lock_);
  return std::exchange(child_, std::nullopt);
}

}  // namespace talvane
