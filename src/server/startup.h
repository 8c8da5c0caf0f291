#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "os/system.h"
#include "server/launch.h"
#include "shell/shell.h"

namespace talvane {

inline constexpr const char* starting_message = "Starting Vorn\u2026 (the first start can take a minute)";
inline constexpr const char* stopped_reason = "Vorn Main stopped while starting";
inline constexpr const char* no_answer_reason = "Vorn Main did not answer within 3 minutes";

// The message when nothing can be started on `platform`; `named` is the
// folder VORN_REPO names when that folder is why.
std::string not_found_message(os::Platform platform,
                              const std::optional<UnusableSourceFolder>& named);

struct StartupTiming {
  std::chrono::milliseconds pause{400};
  // The wait fails only when more than this has passed.
  std::chrono::milliseconds limit{std::chrono::seconds(180)};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// The whole body of the start-up thread: use a Vorn Main that answers,
// otherwise start one, record it in the Server slot and wait for it with
// status messages on the loading page, then navigate the main window to it.
void run_startup(const shell::AppHandle& app);
void run_startup(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing);

}  // namespace talvane
