/*
 * Answers which schemes are special and cuts the components of a parsed URL out of its one
 * serialized string. The accessors slice href_ by stored offsets, so string and offsets must
 * always change together. Offsets of optional parts mean something only after has_host_, port_ or
 * a comparison with none has confirmed the part.
 */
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

bool Url::is_special() const { return is_special_scheme(scheme_view()); }

// The query is tested first because it comes before the fragment when a URL has both.
std::size_t Url::path_end() const {
  if (query_start_ != none) return query_start_;
  if (fragment_start_ != none) return fragment_start_;
  return href_.size();
}

std::string_view Url::query_view() const {
  const std::size_t end = fragment_start_ != none ? fragment_start_ : href_.size();
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::string Url::username() const {
  if (!has_host_) return {};
  const std::size_t start = scheme_end_ + 3;
  return href_.substr(start, username_end_ - start);
}

std::string Url::password() const {
  // Without a password the "@" follows the username straight away.
  if (!has_host_ || host_start_ <= username_end_ + 1) return {};
  return href_.substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::string Url::host() const {
  if (!has_host_) return {};
  return href_.substr(host_start_, path_start_ - host_start_);
}

std::string Url::hostname() const {
  if (!has_host_) return {};
  return href_.substr(host_start_, host_end_ - host_start_);
}

std::string Url::port() const {
  if (!port_) return {};
  return href_.substr(host_end_ + 1, path_start_ - host_end_ - 1);
}

// A bare "?" gives an empty string here, though href keeps it.
std::string Url::search() const {
  if (query_start_ == none || query_view().empty()) return {};
  return "?" + std::string(query_view());
}

std::string Url::hash() const {
  if (fragment_start_ == none || fragment_start_ + 1 == href_.size()) return {};
  return href_.substr(fragment_start_);
}

std::string Url::origin() const {
  const std::string_view scheme = scheme_view();
  // A blob: URL has the origin of the http(s) URL its path names.
  if (scheme == "blob") {
    const std::optional<Url> inner = parse(path_view());
    // This recursion goes one level deep at most, since an http or https URL takes the branch
    // below.
    if (inner && (inner->scheme_view() == "http" || inner->scheme_view() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    return protocol() + "//" + host();
  }
  return "null";
}

}  // namespace talvane::url
