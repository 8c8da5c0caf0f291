#pragma once

#include <cstddef>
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
  const std::string& href() const { return href_; }

  std::string protocol() const { return href_.substr(0, scheme_end_ + 1); }
  std::string scheme() const { return std::string(scheme_view()); }
  std::string username() const;
  std::string password() const;
  // The serialized host and, when the URL has one, ":" and the port.
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const { return std::string(path_view()); }
  std::string search() const;
  std::string hash() const;
  // The ASCII serialization of the URL's origin; "null" for an opaque one.
  std::string origin() const;

  bool has_host() const { return has_host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;

 private:
  friend class Parser;

  static constexpr std::size_t none = std::string::npos;

  std::string_view scheme_view() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::size_t path_end() const;
  std::string_view path_view() const {
    return std::string_view(href_).substr(path_start_, path_end() - path_start_);
  }
  // The query without its "?"; only when the URL has one.
  std::string_view query_view() const;

  // Held as its own serialization, which parsing writes from left to right,
  // so that a parse makes one allocation and `href` none; the components
  // are ranges of it:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] path
  //   ["?" query] ["#" fragment]
  // where a URL without a host whose path begins with "//" has "/." before
  // its path, so that the path does not read back as an authority.
  std::string href_;
  std::size_t scheme_end_ = 0;
  // These three only where has_host_: username_end_ is where the username
  // ends, host_start_ is past the "@" when there is one.
  std::size_t username_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  // The positions of the "?" and the "#", or none.
  std::size_t query_start_ = none;
  std::size_t fragment_start_ = none;
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Parses `input` as an absolute URL, or against `base` when given; nothing
// on failure. Input that is not valid UTF-8 is read as the WHATWG UTF-8
// decoder reads it, each bad sequence standing for U+FFFD.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace talvane::url
