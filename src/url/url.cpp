#include "url/url.h"

#include "url/scheme.h"

namespace talvane::url {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" ||
         scheme == "wss" || scheme == "ftp";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::href() const {
  std::string output;
  output.reserve(scheme_.size() + username_.size() + password_.size() + path_.size() +
                 (host_ ? host_->size() : 0) + (query_ ? query_->size() : 0) +
                 (fragment_ ? fragment_->size() : 0) + 16);
  output += scheme_;
  output += ':';
  if (host_) {
    output += "//";
    if (!username_.empty() || !password_.empty()) {
      output += username_;
      if (!password_.empty()) {
        output += ':';
        output += password_;
      }
      output += '@';
    }
    output += *host_;
    if (port_) {
      output += ':';
      output += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without "/." a path whose first segment is empty would read back as
    // an authority.
    output += "/.";
  }
  output += path_;
  if (query_) {
    output += '?';
    output += *query_;
  }
  if (fragment_) {
    output += '#';
    output += *fragment_;
  }
  return output;
}

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

std::string Url::origin() const {
  // A blob: URL has the origin of the http(s) URL its path names.
  if (scheme_ == "blob") {
    const std::optional<Url> inner = parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace talvane::url
