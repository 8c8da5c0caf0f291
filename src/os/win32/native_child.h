#pragma once

#include <windows.h>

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
    if (thread) CloseHandle(std::exchange(thread, nullptr));
    if (process) CloseHandle(std::exchange(process, nullptr));
  }

  HANDLE process;
  HANDLE thread;
};

}  // namespace talvane::os
