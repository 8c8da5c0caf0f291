#include "shell/gtk/content_policy.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace talvane::shell::gtk {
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
  const std::string_view found = directive.substr(0, directive.find_first_of(" \t\n\f\r"));
  if (found.size() != name.size()) return false;
  for (std::size_t i = 0; i < found.size(); ++i) {
    char c = found[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::string base64(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < size) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < size) group |= bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < size ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < size ? alphabet[group & 63] : '=';
  }
  return out;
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

std::optional<std::string> fresh_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return base64(bytes.data(), bytes.size());
}

}  // namespace talvane::shell::gtk
