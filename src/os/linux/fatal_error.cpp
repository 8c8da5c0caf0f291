#include "common/standard_error.h"
#include "os/desktop.h"

namespace talvane::os {

// A program started from a terminal or a desktop entry keeps its standard
// error stream in the terminal or the session's journal, whose reader wants
// the cause.
void report_fatal_error(const std::string&, const FatalReport& report) {
  say_on_standard_error(report.detail);
}

}  // namespace talvane::os
