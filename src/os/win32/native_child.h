#pragma once

#include <windows.h>

#include <thread>
#include <utility>

#include "os/process.h"

namespace talvane::os {

// The handles CreateProcessW gave for a child; null once closed.
struct NativeChild {
  NativeChild(HANDLE process_handle, HANDLE thread_handle)
      : process(process_handle), thread(thread_handle) {}
  NativeChild(const NativeChild&) = delete;
  NativeChild& operator=(const NativeChild&) = delete;
  ~NativeChild() { close(); }

  void close() {
    stop_watching_end();
    if (thread) CloseHandle(std::exchange(thread, nullptr));
    if (process) CloseHandle(std::exchange(process, nullptr));
  }

  // Joins the watcher: a callback under way, or due because the end has
  // come, returns first; without the end none runs. Never from within the
  // callback.
  void stop_watching_end() {
    if (end_watcher.joinable()) {
      SetEvent(end_cancel);
      end_watcher.join();
    }
    if (end_cancel) CloseHandle(std::exchange(end_cancel, nullptr));
  }

  HANDLE process;
  HANDLE thread;
  // A thread of its own, joined when the watch ends, rather than a thread
  // pool wait: Wine's UnregisterWaitEx(INVALID_HANDLE_VALUE) can return
  // while a callback it should wait for is about to run, which then calls
  // into what the stop has freed.
  std::thread end_watcher;
  HANDLE end_cancel = nullptr;
};

}  // namespace talvane::os
