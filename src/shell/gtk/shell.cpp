#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/status_icon.h"
#include "shell/shell.h"

namespace talvane::shell {
namespace {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(std::shared_ptr<gtk::GtkApp> app) : app_(std::move(app)) {}

  // _exit rather than exit: the start-up thread may still be running and
  // must not see static objects being destroyed under it.
  [[noreturn]] void run(RunCallback on_run_event) override {
    const int code = app_->run(std::move(on_run_event));
    std::fflush(nullptr);
    _exit(code);
  }

 private:
  std::shared_ptr<gtk::GtkApp> app_;
};

}  // namespace

Result<std::unique_ptr<Shell>> build_shell(Registrations registrations, AppConfig config) {
  // The application ignores its command line, so GTK gets none to parse.
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  auto app = std::make_shared<gtk::GtkApp>(std::move(registrations), std::move(config),
                                           gtk::create_status_icon);
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(app)));
}

}  // namespace talvane::shell
