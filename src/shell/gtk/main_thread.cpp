#include "shell/gtk/main_thread.h"

#include <string>
#include <thread>

namespace talvane::shell::gtk {
namespace {

std::thread::id main_thread_id;

}  // namespace

void remember_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

Status require_main_thread(const char* operation) {
  if (on_main_thread()) return {};
  return Error{std::string(operation) + " must be called on the main thread"};
}

}  // namespace talvane::shell::gtk
