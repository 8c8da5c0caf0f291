#pragma once

#include <windows.h>

#include <functional>
#include <memory>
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

  // Waits for a callback that runs to return, and cancels one that has not
  // started; never from within the callback.
  void stop_watching_end() {
    if (end_wait) UnregisterWaitEx(std::exchange(end_wait, nullptr), INVALID_HANDLE_VALUE);
    on_end.reset();
  }

  HANDLE process;
  HANDLE thread;
  HANDLE end_wait = nullptr;  // RegisterWaitForSingleObject's
  std::unique_ptr<std::function<void()>> on_end;
};

}  // namespace talvane::os
