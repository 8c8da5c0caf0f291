#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/image.h"

namespace talvane {

// Embedded content: key ("/index.html") to the file's bytes.
using EmbeddedAssets = std::map<std::string, std::string_view, std::less<>>;

}  // namespace talvane

namespace talvane::shell {

// What a shell is built with: the application's names, the content it
// embeds and the address of Vorn Main, which the engine must reach directly.
struct ShellConfig {
  std::string product_name;
  std::string identifier;
  std::string content_security_policy;
  EmbeddedAssets assets;
  std::optional<Image> default_window_icon;
  std::string server_address;
};

}  // namespace talvane::shell
