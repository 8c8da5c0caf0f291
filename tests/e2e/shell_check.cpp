// A window of the GTK shell on a page of its own, for what the application's
// loading page cannot show: an inline style whose nonce the shell never
// issued, and scripts handed over from another thread before the page has
// loaded. What the page looks like tells the window test the outcome:
//   background #204080  the style with the issued nonce applied
//   red anywhere        the style with a foreign nonce applied
//   a green box         every script ran, in the order handed over
//   a magenta box       scripts ran out of order

#include <string>
#include <thread>

#include "config/app_config.h"
#include "server/address.h"
#include "shell/shell.h"

namespace {

using namespace talvane;

constexpr std::string_view page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shell check</title>
<style nonce="{{nonce}}">html, body { margin: 0; height: 100%; background: #204080; }
#order { position: absolute; left: 40px; top: 40px; width: 200px; height: 200px; }</style>
<style nonce="not-the-issued-nonce">html, body { background: #ff0000 !important; }</style>
</head><body><div id="order"></div></body></html>)";

constexpr int script_count = 400;

void hand_over_scripts(const shell::AppHandle& app) {
  auto window = app->get_window("check");
  if (!window) return;
  (void)window->eval("window.seen = [];");
  for (int i = 0; i < script_count; ++i) (void)window->eval("seen.push(" + std::to_string(i) + ");");
  (void)window->eval(
      "var ordered = seen.length === " + std::to_string(script_count) +
      " && seen.every(function (n, i) { return n === i; });"
      "document.getElementById('order').style.background = ordered ? '#00ff00' : '#ff00ff';");
}

}  // namespace

int main() {
  shell::ShellConfig config = shell_config(make_app_config(std::nullopt), server_url());
  config.assets = {{"/check.html", page}};
  auto built =
      shell::Builder()
          .setup([](const shell::AppHandle& app) -> Status {
            auto window = app->create_window(shell::WindowConfig{
                .label = "check",
                .app_page = "check.html",
                .title = "shell check",
                .inner_size = {600, 400},
                .min_inner_size = {300, 200},
            });
            if (!window) return window.error();
            std::thread([app] { hand_over_scripts(app); }).detach();
            return {};
          })
          .build(std::move(config));
  if (!built) return 2;
  (*built)->run([](const shell::AppHandle&, const shell::RunEvent&) {});
}
