#include "shell/page_queue.h"

#include <iterator>
#include <utility>

namespace talvane::shell {

bool PageQueue::push(PageAction action) {
  std::lock_guard guard(mutex_);
  if (closed_) return false;
  actions_.push_back(std::move(action));
  return true;
}

bool PageQueue::push_front(std::vector<PageAction> actions) {
  std::lock_guard guard(mutex_);
  if (closed_) return false;
  actions_.insert(actions_.begin(), std::make_move_iterator(actions.begin()),
                  std::make_move_iterator(actions.end()));
  return true;
}

void PageQueue::page_started() { loading_ = true; }

void PageQueue::page_loaded() { loading_ = false; }

void PageQueue::drain(const std::function<void(const PageAction&)>& perform) {
  while (!loading_) {
    PageAction action;
    {
      std::lock_guard guard(mutex_);
      if (actions_.empty()) return;
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    if (action.kind == PageAction::Kind::navigation) loading_ = true;
    perform(action);
  }
}

void PageQueue::close() {
  std::deque<PageAction> dropped;
  std::lock_guard guard(mutex_);
  closed_ = true;
  dropped.swap(actions_);
}

}  // namespace talvane::shell
