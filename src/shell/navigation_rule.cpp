#include "shell/navigation_rule.h"

#include <string>

#include "common/ascii.h"
#include "url/url.h"

namespace talvane::shell {
namespace {

// The scheme, lower-cased; empty when the address has none.
std::string scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : address.substr(0, colon)) {
    const bool allowed =
        scheme.empty() ? ascii::is_alpha(c)
                       : ascii::is_alphanumeric(c) || c == '+' || c == '-' || c == '.';
    if (!allowed) return {};
    scheme += ascii::lower(c);
  }
  return scheme;
}

bool is_web(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Pages the engine makes itself, and pages made of what a page holds.
bool stays_with_engine(const std::string& scheme) {
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

bool same_origin(std::string_view address, std::string_view home) {
  if (home.empty()) return false;
  const auto target = url::parse(address);
  const auto own = url::parse(home);
  return target && own && target->origin() != "null" && target->origin() == own->origin();
}

}  // namespace

NavigationVerdict judge_navigation(const NavigationRequest& request) {
  const std::string scheme = scheme_of(request.address);
  if (request.to_embedded_content)
    return !request.new_window && request.from_embedded_content ? NavigationVerdict::engine
                                                                : NavigationVerdict::refuse;
  if (!request.new_window && stays_with_engine(scheme)) return NavigationVerdict::engine;
  if (!request.new_window && is_web(scheme) &&
      (request.subframe || same_origin(request.address, request.home)))
    return NavigationVerdict::engine;
  if (!request.user_gesture) return NavigationVerdict::refuse;
  if (scheme == "mailto") return NavigationVerdict::mail;
  if (is_web(scheme)) return NavigationVerdict::browser;
  return NavigationVerdict::refuse;
}

}  // namespace talvane::shell
