#include "server/status.h"

#include "config/app_ids.h"

namespace talvane {
namespace {

// A double-quoted script string literal. "<" is escaped so that no text can
// close a surrounding script element; carriage returns are dropped so that a
// CR LF pair shows as one line break.
std::string script_literal(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '"';
  for (char c : text) {
    switch (c) {
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      case '\n': literal += "\\n"; break;
      case '\r': break;
      case '<': literal += "\\u003c"; break;
      default: literal += c;
    }
  }
  literal += '"';
  return literal;
}

}  // namespace

std::string status_script(std::string_view text, bool error) {
  std::string script = "document.getElementById('msg').textContent = ";
  script += script_literal(text);
  script += ";document.getElementById('msg').className = '";
  script += error ? "err" : "";
  script += "';";
  if (error) script += "document.getElementById('dot').style.display='none';";
  return script;
}

void show_status(const shell::AppHandle& app, std::string_view text, bool error) {
  auto window = app->get_window(main_window_label);
  if (!window) return;
  ignore_failure(window->eval(status_script(text, error)));
}

}  // namespace talvane
