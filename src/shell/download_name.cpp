#include "shell/download_name.h"

#include <algorithm>

namespace talvane::shell {
namespace {

constexpr std::string_view widest_shared_number = " (999)";

bool is_utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest start of `text` of at most `size` bytes that ends between two
// characters.
std::string_view utf8_prefix(std::string_view text, std::size_t size) {
  if (size >= text.size()) return text;
  while (size > 0 && is_utf8_continuation(text[size])) --size;
  return text.substr(0, size);
}

std::string_view cut_stem(std::string_view stem, std::size_t reserved, std::size_t limit) {
  return utf8_prefix(stem, limit > reserved ? limit - reserved : 0);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_file_name(std::string_view name, int number, std::size_t limit) {
  const std::string suffix = number == 0 ? "" : " (" + std::to_string(number) + ")";
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = name.substr(dot);
  if (name.size() + suffix.size() > limit) {
    const std::size_t number_room = std::max(suffix.size(), widest_shared_number.size());
    stem = cut_stem(stem, number_room + extension.size(), limit);
    if (stem.empty()) {
      stem = cut_stem(name, number_room, limit);
      extension = {};
    }
  }
  std::string numbered(stem);
  numbered += suffix;
  numbered += extension;
  return numbered;
}

}  // namespace talvane::shell
