#pragma once

#include <string>
#include <vector>

namespace talvane::os {

// Variables that this process sets for itself and the web engine it runs,
// which the programs it starts (Vorn Main, the browser, the mail handler)
// do not inherit: they get the environment the user gave this process, and
// a browser built on the same engine keeps its own choices.

// Sets `name` to `value` for this process and the engine's processes only.
// Call it before any other thread runs, and only for a variable the user
// has not set: the programs this process starts get no value of it at all.
void set_for_this_process_only(const char* name, const char* value);

// The names set so far by set_for_this_process_only.
const std::vector<std::string>& variables_for_this_process_only();

// This process's environment without those variables, as posix_spawn takes
// it: pointers into `environ`, ending with a null pointer, valid while the
// environment is left unchanged.
std::vector<char*> environment_for_programs_started();

}  // namespace talvane::os
