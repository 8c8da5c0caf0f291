#pragma once

// The scripts and navigations handed to one web view, in the order handed
// over from all threads, held while a page loads and released once it has
// loaded. Engines drop a script handed to a page that has not finished
// loading, and run one handed over right after a navigation in the page
// being left; held here, a failure message shown at once is neither lost nor
// overwritten by an earlier one. A navigation with nothing waiting ahead of
// it goes at once, even while a page loads: that page would only be left,
// and the navigation's own page starts loading sooner.
//
// What a backend does: Window::eval and Window::navigate push and then post
// a drain onto the MainQueue; the engine's load events call page_started and
// page_loaded, or page_abandoned for a load the engine gave up (then drain)
// on the main thread; drain hands each action to the engine; when the window
// is destroyed, close.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace talvane::shell {

struct PageAction {
  enum class Kind { script, navigation };
  Kind kind = Kind::script;
  std::string text;  // the script, or the address to navigate to
};

class PageQueue {
 public:
  // A queue starts held: its window opens on a page that is loading.
  PageQueue() = default;
  PageQueue(const PageQueue&) = delete;
  PageQueue& operator=(const PageQueue&) = delete;

  // Any thread. False once the queue is closed.
  bool push(PageAction action);
  // Main thread: `actions` go ahead of what waits, in their order. For a
  // page given back after its engine process died, which what waits was
  // meant to follow.
  bool push_front(std::vector<PageAction> actions);

  // Main thread: the engine began loading a page, or finished (also when
  // the load failed, since the engine then shows its error page).
  void page_started();
  void page_loaded();
  // Main thread: the engine gave up a load because another one began. When
  // a navigation of the queue's cut that load short, the queue waits for
  // the navigation's page; otherwise this counts as page_loaded.
  void page_abandoned();
  // Main thread, from perform: the engine refused the navigation being
  // performed, so the queue is as it was before it.
  void navigation_refused();

  // Main thread. Hands the waiting actions to `perform`, in order, while no
  // page loads; a navigation at the head goes while one loads too. A
  // navigation holds the queue from the moment it is performed, since the
  // engine reports the start only later.
  void drain(const std::function<void(const PageAction&)>& perform);

  // Drops what waits; later pushes fail.
  void close();

 private:
  std::mutex mutex_;
  std::deque<PageAction> actions_;  // guarded
  bool closed_ = false;             // guarded
  bool loading_ = true;             // main thread only
  // Loads cut short by a navigation of the queue's, whose end the engine may
  // still report; none once a page has loaded.
  int cut_short_ = 0;  // main thread only
  bool navigated_while_loading_ = false;  // main thread only: the last navigation's
};

}  // namespace talvane::shell
