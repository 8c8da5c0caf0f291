#pragma once

#include <cstdio>
#include <string_view>

namespace talvane {

// Every line that Talvane writes on its standard error stream begins with
// its name, so that a terminal or the session's journal, which mix the lines
// of many programs, says whose it is.
inline void say_on_standard_error(std::string_view line) {
  std::fprintf(stderr, "talvane: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace talvane
