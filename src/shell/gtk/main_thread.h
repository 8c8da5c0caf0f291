#pragma once

#include "common/result.h"

namespace talvane::shell::gtk {

// GTK may be touched only from the thread that initialised it.
void remember_main_thread();
bool on_main_thread();

// An error for calls that must be made on the main thread, or success there.
Status require_main_thread(const char* operation);

}  // namespace talvane::shell::gtk
