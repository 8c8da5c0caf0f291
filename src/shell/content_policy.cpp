#include "shell/content_policy.h"

#include "common/ascii.h"

namespace talvane::shell {
namespace {

constexpr std::string_view nonce_placeholder = "{{nonce}}";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\f\r");
  return text.substr(first, last - first + 1);
}

// Directive names are ASCII case-insensitive.
bool names_directive(std::string_view directive, std::string_view name) {
  return ascii::iequals(directive.substr(0, directive.find_first_of(" \t\n\f\r")), name);
}

}  // namespace

std::string with_style_nonce(std::string_view policy, std::string_view nonce) {
  const std::string source = "'nonce-" + std::string(nonce) + "'";
  std::string result;
  bool added = false;
  for (std::size_t start = 0; start <= policy.size();) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = trim(policy.substr(start, end - start));
    if (!directive.empty()) {
      if (!result.empty()) result += "; ";
      result += directive;
      if (!added && names_directive(directive, "style-src")) {
        result += ' ';
        result += source;
        added = true;
      }
    }
    start = end + 1;
  }
  if (!added) {
    if (!result.empty()) result += "; ";
    result += "style-src " + source;
  }
  return result;
}

std::string fill_nonce(std::string_view page, std::string_view nonce) {
  std::string result;
  result.reserve(page.size());
  for (std::size_t start = 0;;) {
    const std::size_t found = page.find(nonce_placeholder, start);
    result += page.substr(start, found - start);
    if (found == std::string_view::npos) return result;
    result += nonce;
    start = found + nonce_placeholder.size();
  }
}

}  // namespace talvane::shell
