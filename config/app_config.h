#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "shell/shell_config.h"

namespace talvane {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" by the Semantic Versioning 2.0.0 grammar.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A command grant for pages: which commands a window's pages may invoke.
// The application grants none.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
  PackageInfo package;
  EmbeddedAssets assets;
  std::vector<Capability> capabilities;
  std::optional<Image> default_window_icon;
};

// The built-in configuration; `default_window_icon` is whatever the
// executable's icon gives, or nothing.
AppConfig make_app_config(std::optional<Image> default_window_icon);

// What the shell is built with, from `config` and Vorn Main's address.
shell::ShellConfig shell_config(AppConfig config, std::string server_address);

// Every file of loading/, embedded at build time.
const EmbeddedAssets& embedded_assets();

}  // namespace talvane
