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

void PageQueue::page_loaded() {
  loading_ = false;
  cut_short_ = 0;
}

void PageQueue::page_abandoned() {
  if (cut_short_ > 0)
    --cut_short_;
  else
    loading_ = false;
}

void PageQueue::navigation_refused() {
  if (navigated_while_loading_)
    --cut_short_;
  else
    loading_ = false;
}

void PageQueue::drain(const std::function<void(const PageAction&)>& perform) {
  for (;;) {
    PageAction action;
    {
      std::lock_guard guard(mutex_);
      if (actions_.empty()) return;
      const bool navigation = actions_.front().kind == PageAction::Kind::navigation;
      if (loading_ && !navigation) return;
      if (loading_) ++cut_short_;
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    if (action.kind == PageAction::Kind::navigation) {
      navigated_while_loading_ = loading_;
      loading_ = true;
    }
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
