#include "shell/web_window_base.h"

namespace talvane::shell {

WebWindowBase::WebWindowBase(std::string label, std::shared_ptr<MainQueue> main_queue,
                             Handlers handlers)
    : label_(std::move(label)), main_queue_(std::move(main_queue)), handlers_(std::move(handlers)) {}

Status WebWindowBase::eval(std::string script) {
  return enqueue(PageAction{PageAction::Kind::script, std::move(script)});
}

Status WebWindowBase::navigate(std::string url) {
  return enqueue(PageAction{PageAction::Kind::navigation, std::move(url)});
}

// The address is the backend's, set before any other thread has the window.
Status WebWindowBase::navigate_home() { return navigate(home_); }

void WebWindowBase::opened_on(std::string address) {
  if (home_.empty()) home_ = address;
  own_commit_ = address;
  recovery_.opened_on(std::move(address));
}

// A commit that no navigation of the window's own asked for, of the page
// the window shows, is the user's reload: the page comes back as the
// application left it.
void WebWindowBase::page_committed(std::string address) {
  if (address != std::exchange(own_commit_, {})) give_back(recovery_.reloaded(address));
  handle_event(WindowEvent{.kind = WindowEvent::Kind::committed, .address = std::move(address)});
}

void WebWindowBase::main_frame_failed(std::string address, LoadFailure failure) {
  handle_event(WindowEvent{
      .kind = WindowEvent::Kind::load_failed, .address = std::move(address), .failure = failure});
}

// Every caller, the main thread included, goes through the queue and the
// main loop, so actions keep the order in which they were handed over.
Status WebWindowBase::enqueue(PageAction action) {
  if (!alive_ || !page_queue_.push(std::move(action)))
    return Error{"the window " + label_ + " is gone"};
  post_drain();
  return {};
}

void WebWindowBase::run_ready_actions() {
  if (alive_ && has_web_view())
    page_queue_.drain([this](const PageAction& action) {
      if (action.kind == PageAction::Kind::navigation) own_commit_ = action.text;
      recovery_.performed(action);
      perform(action);
    });
}

Status WebWindowBase::unminimize() {
  if (auto usable = check_usable("unminimize"); !usable) return usable;
  return unminimize_impl();
}

Status WebWindowBase::show() {
  if (auto usable = check_usable("show"); !usable) return usable;
  auto shown = show_impl();
  if (shown) give_back(recovery_.shown(CrashRecovery::Clock::now()));
  return shown;
}

Status WebWindowBase::hide() {
  if (auto usable = check_usable("hide"); !usable) return usable;
  auto hidden = hide_impl();
  if (hidden && handlers_.on_hidden) handlers_.on_hidden();
  return hidden;
}

Status WebWindowBase::set_focus() {
  if (auto usable = check_usable("set_focus"); !usable) return usable;
  return set_focus_impl();
}

// The crashed page loads no more, so the queue lets what waits through: a
// navigation brings a new content process up even when nothing is given back.
bool WebWindowBase::web_process_crashed(const std::string& current_address,
                                        CrashRecovery::Clock::time_point now) {
  page_queue_.page_loaded();
  auto page = recovery_.crashed(current_address, now);
  const bool given_back = !page.empty();
  if (!page_queue_.push_front(std::move(page))) return false;
  post_drain();
  if (!given_back) handle_event(WindowEvent{.kind = WindowEvent::Kind::recovery_spent});
  return given_back;
}

// The page that was loading loads no more, as after a crash.
void WebWindowBase::engine_renewed(const std::string& current_address) {
  page_queue_.page_loaded();
  give_back(recovery_.renewed(current_address));
}

void WebWindowBase::give_back(std::vector<PageAction> page) {
  if (page.empty() || !page_queue_.push_front(std::move(page))) return;
  post_drain();
}

void WebWindowBase::post_drain() {
  main_queue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->run_ready_actions();
  });
}

// A page that failed to load has loaded too, as the engine's error page.
void WebWindowBase::page_loaded() {
  page_queue_.page_loaded();
  run_ready_actions();
}

void WebWindowBase::page_abandoned() {
  page_queue_.page_abandoned();
  run_ready_actions();
}

void WebWindowBase::handle_event(const WindowEvent& event) {
  if (handlers_.on_event) handlers_.on_event(*this, event);
}

Status WebWindowBase::check_usable(const char* operation) const {
  if (auto main = main_queue_->require_main_thread(operation); !main) return main;
  if (!alive_) return Error{"the window " + label_ + " is gone"};
  return {};
}

void WebWindowBase::window_destroyed() {
  auto keep = shared_from_this();
  alive_ = false;
  forget_native_window();
  page_queue_.close();
  if (handlers_.on_destroyed) handlers_.on_destroyed(label_);
}

}  // namespace talvane::shell
