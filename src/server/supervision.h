#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace talvane {

// What the supervising thread is told by the rest of the application: the
// end of the child it started, the user showing the window, and what the
// main window's page did. Managed state, registered at assembly; any thread
// may tell it, the supervising thread alone reads it. Its lock is held only
// to add or take one note.
class Supervision {
 public:
  enum class Kind {
    child_ended,       // the watch on the started child saw it end
    window_shown,      // "Open Vorn" or the tray click
    page_unreachable,  // a main-frame load could not connect to `address`
    page_committed,    // the main frame committed `address`
    page_spent,        // the page's process crashed once too often
    exiting,           // the application is ending; every later wait sees it
  };
  struct Note {
    Kind kind = Kind::exiting;
    std::string address;
  };

  void tell(Kind kind, std::string address = {});

  // The next note, waiting for one at most `limit` (without a limit when it
  // is nothing); nothing when the limit passed. Once the application is
  // ending, every call answers `exiting` at once.
  std::optional<Note> next(std::optional<std::chrono::milliseconds> limit);

 private:
  std::mutex lock_;
  std::condition_variable told_;
  std::deque<Note> notes_;
  bool exiting_ = false;
};

}  // namespace talvane
