#include "server/startup.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "config/app_ids.h"
#include "server/address.h"
#include "server/launch.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/status.h"
#include "url/url.h"

namespace talvane {
namespace {

constexpr std::string_view windows_not_found =
    "Vorn Main was not found next to this app or in a Vorn source folder. "
    "Start Vorn (Vorn.cmd) and reopen this app.";

// The only texts that differ by system: Vorn.cmd is a Windows file, so the
// Linux texts say what to do there instead, and name the folder VORN_REPO
// names when that folder is why ("{folder}").
struct NotFoundTexts {
  os::Platform platform;
  std::string_view nothing_found;
  std::string_view named_is_no_folder;
  std::string_view named_has_no_interpreter;
};

constexpr NotFoundTexts not_found_texts[] = {
    {os::Platform::windows, windows_not_found, windows_not_found, windows_not_found},
    {os::Platform::linux,
     "Vorn Main was not found next to this app or in a Vorn source folder. "
     "Set VORN_REPO to your Vorn source folder, then reopen this app.",
     "Vorn Main was not found: VORN_REPO names \"{folder}\", which is not a folder. "
     "Set VORN_REPO to your Vorn source folder, then reopen this app.",
     "Vorn Main was not found: VORN_REPO names \"{folder}\", which has no .venv/bin/python. "
     "Set VORN_REPO to your Vorn source folder, then reopen this app."},
};

std::string with_folder(std::string_view text, const std::filesystem::path& folder) {
  std::string filled(text);
  const std::string_view placeholder = "{folder}";
  if (const auto at = filled.find(placeholder); at != std::string::npos)
    filled.replace(at, placeholder.size(), os::path_text(folder));
  return filled;
}

void show_error(const shell::AppHandle& app, const std::string& text) {
  show_status(app, text, true);
}

void show_failure_with_log(const shell::AppHandle& app, const std::string& reason,
                           const os::System& system) {
  show_error(app, reason + ". Its log: " + os::path_text(log_file_path(system)));
}

void navigate_to(const shell::AppHandle& app, const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    show_error(app, "Not a valid address: " + address);
    return;
  }
  if (auto window = app->get_window(main_window_label)) ignore_failure(window->navigate(parsed->href()));
}

// Probes until Vorn Main answers (true), the child ends or the limit passes
// (false, with the failure shown). An unavailable slot is watched like an
// empty one.
bool wait_until_answering(const shell::AppHandle& app, Server* slot, const std::string& address,
                          const os::System& system, const StartupTiming& timing) {
  const auto started = timing.now();
  for (;;) {
    if (probe_health(address)) return true;
    if (slot && slot->query_exit() == Server::ChildState::ended) {
      show_failure_with_log(app, stopped_reason, system);
      return false;
    }
    if (timing.now() - started > timing.limit) {
      show_failure_with_log(app, no_answer_reason, system);
      return false;
    }
    std::this_thread::sleep_for(timing.pause);
  }
}

}  // namespace

std::string not_found_message(os::Platform platform,
                              const std::optional<UnusableSourceFolder>& named) {
  for (const NotFoundTexts& texts : not_found_texts) {
    if (texts.platform != platform) continue;
    if (!named) return std::string(texts.nothing_found);
    return with_folder(named->is_folder ? texts.named_has_no_interpreter : texts.named_is_no_folder,
                       named->folder);
  }
  return std::string(windows_not_found);
}

void run_startup(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing) {
  const std::string address = server_url(system);
  if (probe_health(address)) {
    navigate_to(app, address);
    return;
  }
  auto command = find_launch_command(system);
  if (!command) {
    show_error(app, not_found_message(os::this_platform(), unusable_named_source_folder(system)));
    return;
  }
  // An unavailable slot (the state was never registered) leaves the child
  // unrecorded: it keeps running, but this application will not stop it.
  auto* slot = app->try_state<Server>();
  if (slot && !slot->begin_launch()) return;  // the application is ending
  auto child = spawn_server(*command, system);
  if (!child) {
    if (slot) slot->abandon_launch();
    show_error(app, "Could not start Vorn Main: " + child.error().message);
    return;
  }
  if (slot) slot->record(std::move(child).value());
  show_status(app, starting_message, false);
  if (wait_until_answering(app, slot, address, system, timing)) navigate_to(app, address);
}

void run_startup(const shell::AppHandle& app) {
  run_startup(app, os::this_system(), StartupTiming{});
}

}  // namespace talvane
