#include "shell/crash_recovery.h"

#include <utility>

namespace talvane::shell {

void CrashRecovery::opened_on(std::string address) {
  address_ = std::move(address);
  scripts_.clear();
}

// A page loaded since is what the window shows: none is left crashed.
void CrashRecovery::performed(const PageAction& action) {
  if (action.kind == PageAction::Kind::navigation) {
    opened_on(action.text);
    left_crashed_.reset();
  } else
    scripts_.push_back(action.text);
}

std::vector<PageAction> CrashRecovery::crashed(const std::string& current_address,
                                               Clock::time_point now) {
  if (!allowed(now)) {
    left_crashed_ = current_address;
    return {};
  }
  left_crashed_.reset();
  return page_for(current_address);
}

std::vector<PageAction> CrashRecovery::shown(Clock::time_point now) {
  recoveries_.clear();
  spent_ = false;
  if (!left_crashed_) return {};
  const std::string current_address = std::move(*left_crashed_);
  return crashed(current_address, now);
}

std::vector<PageAction> CrashRecovery::reloaded(const std::string& address) {
  if (address != address_) return {};
  std::vector<PageAction> replayed;
  for (auto& script : scripts_) replayed.push_back(PageAction{PageAction::Kind::script, std::move(script)});
  scripts_.clear();
  return replayed;
}

bool CrashRecovery::allowed(Clock::time_point now) {
  while (!recoveries_.empty() && now - recoveries_.front() >= recovery_period)
    recoveries_.pop_front();
  if (recoveries_.size() >= static_cast<std::size_t>(max_recoveries)) spent_ = true;
  if (spent_) return false;
  recoveries_.push_back(now);
  return true;
}

// Scripts belong to the page they were evaluated on: once the engine shows
// another address (a link the user followed), that address alone comes back.
std::vector<PageAction> CrashRecovery::page_for(const std::string& current_address) const {
  if (!current_address.empty() && current_address != address_)
    return {PageAction{PageAction::Kind::navigation, current_address}};
  if (address_.empty()) return {};
  std::vector<PageAction> page{PageAction{PageAction::Kind::navigation, address_}};
  for (const auto& script : scripts_) page.push_back(PageAction{PageAction::Kind::script, script});
  return page;
}

}  // namespace talvane::shell
