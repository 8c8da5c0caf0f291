#include "shell/download_name.h"

namespace talvane::shell {

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_file_name(std::string_view name, int number) {
  if (number == 0) return std::string(name);
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string numbered(name.substr(0, dot));
  numbered += " (" + std::to_string(number) + ")";
  numbered += name.substr(dot);
  return numbered;
}

}  // namespace talvane::shell
