#include "server/supervision.h"

#include <utility>

namespace talvane {

void Supervision::tell(Kind kind, std::string address) {
  {
    std::lock_guard guard(lock_);
    if (kind == Kind::exiting) exiting_ = true;
    notes_.push_back(Note{kind, std::move(address)});
  }
  told_.notify_all();
}

std::optional<Supervision::Note> Supervision::next(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(lock_);
  const auto ready = [this] { return exiting_ || !notes_.empty(); };
  if (limit)
    told_.wait_for(lock, *limit, ready);
  else
    told_.wait(lock, ready);
  if (exiting_) return Note{Kind::exiting, {}};
  if (notes_.empty()) return std::nullopt;
  Note note = std::move(notes_.front());
  notes_.pop_front();
  return note;
}

}  // namespace talvane
