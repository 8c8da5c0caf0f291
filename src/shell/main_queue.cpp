#include "shell/main_queue.h"

#include <string>
#include <utility>

namespace talvane::shell {

MainQueue::MainQueue(std::function<void()> wake)
    : wake_(std::move(wake)), main_thread_(std::this_thread::get_id()) {}

// The wake-up is made under the lock, so that none is under way once
// close() has returned and the backend may take its wake-up apart.
void MainQueue::post(Task task) {
  std::lock_guard guard(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  if (wake_pending_) return;
  wake_pending_ = true;
  wake_();
}

void MainQueue::run_pending() {
  std::deque<Task> ready;
  {
    std::lock_guard guard(mutex_);
    wake_pending_ = false;
    ready.swap(tasks_);
  }
  for (auto& task : ready) task();
}

void MainQueue::close() {
  std::deque<Task> dropped;
  std::lock_guard guard(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

Status MainQueue::require_main_thread(const char* operation) const {
  if (on_main_thread()) return {};
  return Error{std::string(operation) + " must be called on the main thread"};
}

}  // namespace talvane::shell
