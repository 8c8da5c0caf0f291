#pragma once

#include <chrono>
#include <filesystem>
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
// After the page was shown. Each reason is shown as "{reason}. Its log:
// {log file path}"; the page's, without the log when this application
// started no Vorn Main.
inline constexpr const char* restarting_reason =
    "Vorn Main stopped unexpectedly and is being started again";
inline constexpr const char* keeps_stopping_reason =
    "Vorn Main keeps stopping, so it is not started again until you open Vorn from the tray";
inline constexpr const char* has_stopped_reason =
    "Vorn Main has stopped. \"Open Vorn\" in the tray starts it again";
inline constexpr const char* gone_message = "Vorn Main stopped answering. Waiting for it\u2026";
inline constexpr const char* page_spent_message =
    "The page stopped unexpectedly too often. Show the window from the tray to try again.";
// "Vorn Main's page at {address} did not load within 30 seconds".
std::string not_loaded_reason(const std::string& address);

// After "VORN_URL is "{address}", with which no health check can succeed:
// {reason}. ", shown at once instead of starting anything.
inline constexpr const char* unusable_address_fix =
    "Quit Talvane from its tray icon, set VORN_URL to an address such as http://127.0.0.1:8765, "
    "and start it again.";

// While a started Vorn Main has not answered for a minute, the starting
// message gives way to "Still starting Vorn… ({n} s of at most 3 minutes).
// Its log: {log file path}", said again every 10 s of the wait.
inline constexpr std::chrono::seconds still_starting_after{60};
inline constexpr std::chrono::seconds still_starting_every{10};
std::string still_starting_message(std::chrono::seconds waited, const std::filesystem::path& log);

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
  // After the limit, while the child runs, probes back off from the first
  // pause, doubling up to the last.
  std::chrono::milliseconds late_first{std::chrono::seconds(1)};
  std::chrono::milliseconds late_most{std::chrono::seconds(30)};
  // At most `restarts` automatic restarts within `restart_period`.
  int restarts = 3;
  std::chrono::milliseconds restart_period{std::chrono::minutes(10)};
  // How long a navigation to Vorn Main may go without the page committing.
  std::chrono::milliseconds commit_limit{std::chrono::seconds(30)};
  // How long a Vorn Main that went away may take to answer again before
  // this application starts its own.
  std::chrono::milliseconds gone_limit{std::chrono::seconds(10)};
};

// The start-up alone: use a Vorn Main that answers, otherwise start one,
// record it in the Server slot and wait for it with status messages on the
// loading page, then navigate the main window to it. Returns when that has
// ended, one way or another.
void run_startup(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing);

// The body of the supervising thread, for the whole run: the start-up, then
// whatever the Supervision state is told (the child's end, the user showing
// the window, what the page did) until the application ends.
void supervise(const shell::AppHandle& app);
void supervise(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing);

}  // namespace talvane
