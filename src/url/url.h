#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// A URL parsed by the WHATWG URL Standard's basic URL parser. The accessors
// that return text give what the standard's URL API gives under the same
// names, so that callers and tests can compare with any browser.
class Url {
 public:
  // The URL serializer's output.
  std::string href() const;

  std::string protocol() const { return scheme_ + ":"; }
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host and, when the URL has one, ":" and the port.
  std::string host() const;
  std::string hostname() const { return host_.value_or(""); }
  std::string port() const { return port_ ? std::to_string(*port_) : std::string(); }
  const std::string& pathname() const { return path_; }
  std::string search() const;
  std::string hash() const;
  // The ASCII serialization of the URL's origin; "null" for an opaque one.
  std::string origin() const;

  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  // Held serialized: IPv6 addresses in brackets, IPv4 addresses dotted.
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // Held serialized, "/" before every segment, so that the serializer and
  // `pathname` need no join and shortening the path is one search.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` as an absolute URL, or against `base` when given; nothing
// on failure. Input that is not valid UTF-8 is read as the WHATWG UTF-8
// decoder reads it, each bad sequence standing for U+FFFD.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace talvane::url
