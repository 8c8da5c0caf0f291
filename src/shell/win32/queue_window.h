#pragma once

#include <windows.h>

#include <memory>

#include "common/result.h"
#include "shell/main_queue.h"

namespace talvane::shell::win32 {

// The MainQueue's wake-up: a message posted to a message-only window of the
// main thread, whose procedure then runs what is queued. The message
// carries no pointer, so a message dropped with its window loses nothing.
class QueueWindow {
 public:
  // On the main thread. The queue's wake-up posts to the window made here.
  static Result<std::unique_ptr<QueueWindow>> create();
  // Closes the queue first: no wake-up comes after that.
  ~QueueWindow();
  QueueWindow(const QueueWindow&) = delete;
  QueueWindow& operator=(const QueueWindow&) = delete;

  const std::shared_ptr<MainQueue>& queue() const { return queue_; }
  HWND handle() const { return window_; }

 private:
  explicit QueueWindow(HWND window);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

  HWND window_;
  std::shared_ptr<MainQueue> queue_;
};

}  // namespace talvane::shell::win32
