#include "server/startup.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_ids.h"
#include "server/address.h"
#include "server/launch.h"
#include "server/probe.h"
#include "server/server_slot.h"
#include "server/status.h"
#include "server/supervision.h"
#include "url/url.h"

namespace talvane {

std::string not_loaded_reason(const std::string& address) {
  return "Vorn Main's page at " + address + " did not load within 30 seconds";
}

std::string still_starting_message(std::chrono::seconds waited, const std::filesystem::path& log) {
  return "Still starting Vorn\u2026 (" + std::to_string(waited.count()) +
         " s of at most 3 minutes). Its log: " + os::path_text(log);
}

namespace {

constexpr std::string_view first_sentence =
    "Vorn Main was not found next to this app or in a Vorn source folder. ";
constexpr std::string_view set_vorn_repo =
    "Set VORN_REPO to your Vorn source folder, then quit Talvane from its tray icon and start it "
    "again.";

// Vorn.cmd is a Windows file, so the Linux text says what to do there
// instead; a folder that VORN_REPO names and that is why is named on both,
// with the interpreter it lacks.
struct NotFoundTexts {
  os::Platform platform;
  std::string_view nothing_found;
  std::string_view interpreter;
};

constexpr NotFoundTexts not_found_texts[] = {
    {os::Platform::windows, "Start Vorn (Vorn.cmd) and reopen this app.",
     ".venv\\Scripts\\python.exe"},
    {os::Platform::linux, set_vorn_repo, ".venv/bin/python"},
};

std::string quoted(const std::filesystem::path& path) { return "\"" + os::path_text(path) + "\""; }

// "~" and "$" mean something to a shell only; a desktop entry's Exec line
// and the system's variables pass them on as they are.
std::string unexpanded_note(const UnusableSourceFolder& named) {
  if (!named.unexpanded) return "";
  std::string note = " A \"~\" or \"$\" is not expanded there: write the full path";
  if (named.meant) note += ", as in " + quoted(*named.meant);
  return note + ".";
}

std::string unusable_folder_text(const NotFoundTexts& texts, const UnusableSourceFolder& named) {
  std::string text = std::string(first_sentence) + "VORN_REPO names " + quoted(named.folder);
  text += named.is_folder ? ", which has no " + std::string(texts.interpreter) + "."
                          : ", which is not a folder.";
  return text + unexpanded_note(named) + " " + std::string(set_vorn_repo);
}

using Clock = std::chrono::steady_clock;
using Kind = Supervision::Kind;

// The managed Supervision lives as long as the process; without one (a
// test's application) the supervisor keeps its own, which a child's watch
// may outlive.
std::shared_ptr<Supervision> supervision_of(const shell::AppHandle& app) {
  if (auto* managed = app->try_state<Supervision>()) return {std::shared_ptr<void>(), managed};
  return std::make_shared<Supervision>();
}

// What one run of the start-up, or of the supervision after it, decides.
// Everything here runs on the supervising thread.
class Supervisor {
 public:
  Supervisor(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing)
      : app_(app),
        system_(system),
        timing_(timing),
        address_(server_url(system)),
        slot_(app->try_state<Server>()),
        inbox_(supervision_of(app)) {}

  // The first start, with the texts it has always had.
  void start_up() { start(Start::first); }

  void supervise() {
    start_up();
    while (!exiting_) {
      if (auto note = inbox_->next(wait_limit()))
        handle(*note);
      else
        waited();
    }
  }

 private:
  enum class Start {
    first,    // at start, and again when the user asks
    restart,  // the started child ended abnormally after its page was shown
    gone,     // a Vorn Main this application did not start went away
  };
  enum class Wait { answered, ended, limit, exiting };

  void start(Start kind) {
    leave_page();
    failure_shown_ = false;
    spent_ = false;
    late_.reset();
    if (const auto unusable = why_never_healthy(address_))
      return fail(unusable_address_text(address_, *unusable) + ". " + unusable_address_fix);
    if (kind == Start::restart) show_status(app_, with_log(restarting_reason), false);
    if (kind == Start::gone) {
      show_status(app_, gone_message, false);
      if (answers_within(timing_.gone_limit)) return show_page();
      if (exiting_) return;
    } else if (probe_health(address_)) {
      return show_page();
    }
    launch_and_wait(kind);
  }

  void launch_and_wait(Start kind) {
    auto command = find_launch_command(system_);
    if (!command)
      return fail(not_found_message(os::this_platform(), unusable_named_source_folder(system_)));
    // An unavailable slot (the state was never registered) leaves the child
    // unrecorded: it keeps running, but this application will not stop it.
    if (slot_ && !slot_->begin_launch()) {
      exiting_ = true;  // the exit handling has taken the slot
      return;
    }
    auto child = spawn_server(*command, system_);
    if (!child) {
      if (slot_) slot_->abandon_launch();
      return fail("Could not start Vorn Main: " + child.error().message);
    }
    if (kind == Start::restart) restarts_.push_back(timing_.now());
    child->watch_end([inbox = inbox_] { inbox->tell(Kind::child_ended); });
    if (slot_) slot_->record(std::move(child).value());
    child_shown_ = false;
    if (kind != Start::restart) show_status(app_, starting_message, false);
    switch (wait_until_answering()) {
      case Wait::answered: return show_page();
      case Wait::ended:
        slot_->stop_child(true);
        return fail(with_log(stopped_reason));
      case Wait::limit:
        fail(with_log(no_answer_reason));
        late_ = timing_.late_first;
        return;
      case Wait::exiting: return;
    }
  }

  // Probes until Vorn Main answers, the child ends or the limit passes. An
  // unavailable slot is watched like an empty one.
  Wait wait_until_answering() {
    const auto started = timing_.now();
    auto next_still_starting = started + still_starting_after;
    for (;;) {
      if (probe_health(address_)) return Wait::answered;
      if (slot_ && slot_->query_exit() == Server::ChildState::ended) return Wait::ended;
      const auto now = timing_.now();
      if (now - started > timing_.limit) return Wait::limit;
      if (now >= next_still_starting) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - started);
        show_status(app_, still_starting_message(waited, log_file_path(system_)), false);
        while (next_still_starting <= now) next_still_starting += still_starting_every;
      }
      if (!pause(timing_.pause)) return Wait::exiting;
    }
  }

  bool answers_within(std::chrono::milliseconds limit) {
    const auto started = timing_.now();
    for (;;) {
      if (probe_health(address_)) return true;
      if (timing_.now() - started > limit || !pause(timing_.pause)) return false;
    }
  }

  // Sleeps up to `length`, less when a note comes: the child's end is then
  // seen at once. The notes of the page and the user's matter only once the
  // start has ended, since the window shows the loading page until then.
  // False once the application is ending.
  bool pause(std::chrono::milliseconds length) {
    auto note = inbox_->next(length);
    if (note && note->kind == Kind::exiting) exiting_ = true;
    return !exiting_;
  }

  std::optional<std::chrono::milliseconds> wait_limit() const {
    if (late_) return late_;
    if (commit_deadline_)
      return std::max(std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(*commit_deadline_ -
                                                                            timing_.now()));
    return std::nullopt;
  }

  void waited() {
    if (late_) return probe_late();
    if (commit_deadline_ && timing_.now() >= *commit_deadline_) {
      const std::string shown = page_address();
      leave_page();
      fail(owned() ? with_log(not_loaded_reason(shown)) : not_loaded_reason(shown));
    }
  }

  void handle(const Supervision::Note& note) {
    switch (note.kind) {
      case Kind::exiting: exiting_ = true; return;
      case Kind::child_ended: return child_ended();
      case Kind::window_shown: return window_shown();
      case Kind::page_unreachable:
        if (on_page_ && same_origin(note.address) && !owned()) start(Start::gone);
        return;
      case Kind::page_committed:
        if (on_page_ && same_origin(note.address)) {
          last_address_ = note.address;
          commit_deadline_.reset();
        }
        return;
      case Kind::page_spent:
        if (!on_page_) return;
        leave_page();
        show_status(app_, page_spent_message, true);
        spent_ = true;
        return;
    }
  }

  // A failure message asks for the start again, and so does the message of
  // a spent allowance, which leaves the child running. With the page shown,
  // a Vorn Main this application did not start is asked whether it is
  // there, since a page that loads nothing more would never tell.
  void window_shown() {
    if (failure_shown_) {
      restarts_.clear();
      stop_child();
      return start(Start::first);
    }
    if (spent_) return start(Start::first);
    if (on_page_ && !owned() && !probe_health(address_)) start(Start::gone);
  }

  void child_ended() {
    if (!slot_) return;
    const Server::Ending ending = slot_->stop_child(true);
    if (ending == Server::Ending::none) return;  // one this supervisor stopped itself
    late_.reset();
    if (!child_shown_) return fail(with_log(stopped_reason));
    leave_page();
    if (ending == Server::Ending::clean) return fail(with_log(has_stopped_reason));
    const auto now = timing_.now();
    while (!restarts_.empty() && now - restarts_.front() >= timing_.restart_period)
      restarts_.pop_front();
    if (restarts_.size() >= static_cast<std::size_t>(timing_.restarts))
      return fail(with_log(keeps_stopping_reason));
    start(Start::restart);
  }

  // After the time limit the child may still come up: it is probed less and
  // less often, until it answers or ends.
  void probe_late() {
    if (!slot_ || slot_->query_exit() != Server::ChildState::running) {
      late_.reset();
      return;
    }
    if (probe_health(address_)) {
      late_.reset();
      failure_shown_ = false;
      return show_page();
    }
    late_ = std::min(*late_ * 2, timing_.late_most);
  }

  void show_page() {
    auto parsed = url::parse(shown_address(address_));
    if (!parsed) return fail("Not a valid address: " + address_);
    origin_ = parsed->origin();
    auto window = app_->get_window(main_window_label);
    if (!window) return;
    ignore_failure(window->navigate(last_address_.empty() ? parsed->href() : last_address_));
    on_page_ = true;
    child_shown_ = owned();
    commit_deadline_ = timing_.now() + timing_.commit_limit;
  }

  void leave_page() {
    if (!on_page_) return;
    on_page_ = false;
    commit_deadline_.reset();
    if (auto window = app_->get_window(main_window_label)) ignore_failure(window->navigate_home());
  }

  void fail(const std::string& text) {
    show_status(app_, text, true);
    failure_shown_ = true;
  }

  void stop_child() {
    if (slot_) slot_->stop_child(false);
  }

  std::string with_log(const std::string& reason) const {
    return reason + ". Its log: " + os::path_text(log_file_path(system_));
  }

  std::string page_address() const {
    if (!last_address_.empty()) return last_address_;
    auto parsed = url::parse(shown_address(address_));
    return parsed ? parsed->href() : address_;
  }

  bool same_origin(const std::string& address) const {
    auto parsed = url::parse(address);
    return parsed && parsed->origin() == origin_;
  }

  bool owned() const { return slot_ && slot_->query_exit() != Server::ChildState::none; }

  const shell::AppHandle& app_;
  const os::System& system_;
  const StartupTiming& timing_;
  const std::string address_;
  Server* const slot_;
  const std::shared_ptr<Supervision> inbox_;

  bool exiting_ = false;
  bool failure_shown_ = false;  // the loading page holds a failure message
  bool spent_ = false;          // the loading page says the page crashed too often
  bool on_page_ = false;        // the window was sent to Vorn Main
  bool child_shown_ = false;    // the recorded child's page was shown
  std::string origin_;
  std::string last_address_;  // the last one committed on Vorn Main's origin
  std::optional<Clock::time_point> commit_deadline_;
  std::optional<std::chrono::milliseconds> late_;  // the next pause of the late probes
  std::deque<Clock::time_point> restarts_;
};

}  // namespace

std::string not_found_message(os::Platform platform,
                              const std::optional<UnusableSourceFolder>& named) {
  for (const NotFoundTexts& texts : not_found_texts) {
    if (texts.platform != platform) continue;
    if (named) return unusable_folder_text(texts, *named);
    return std::string(first_sentence) + std::string(texts.nothing_found);
  }
  return {};
}

void run_startup(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing) {
  Supervisor(app, system, timing).start_up();
}

void supervise(const shell::AppHandle& app, const os::System& system, const StartupTiming& timing) {
  Supervisor(app, system, timing).supervise();
}

void supervise(const shell::AppHandle& app) {
  const StartupTiming timing;
  supervise(app, os::this_system(), timing);
}

}  // namespace talvane
