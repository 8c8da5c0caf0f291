#pragma once

// The embedded content as every backend serves it to its web view: the
// backend maps its engine's request for the application's own origin to a
// key ("/index.html"), hands it to ContentServer::answer on whatever thread
// the engine asks on, and turns the answer into the engine's response: the
// status with its reason, the body, the MIME type as Content-Type and, when
// set, the Content-Security-Policy header.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell_config.h"

namespace talvane::shell {

struct ContentResponse {
  int status = 200;            // 200, 404 for an unknown key, 500 when no nonce can be made
  std::string reason = "OK";   // the status's reason phrase, e.g. "Not Found"
  std::string body;            // empty unless the status is 200
  std::string mime_type;       // empty unless the status is 200
  std::optional<std::string> content_security_policy;  // set for HTML pages
};

// Fills its bytes with random bytes; false when the source fails.
using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

class ContentServer {
 public:
  // The system's random source unless a test hands in its own. `assets`
  // must outlive the server.
  ContentServer(const EmbeddedAssets& assets, std::string content_security_policy);
  ContentServer(const EmbeddedAssets& assets, std::string content_security_policy,
                RandomSource random);

  // An HTML page gets a nonce of its own on every answer, filled into its
  // placeholders and added to the policy's style-src, so that a page cannot
  // reuse one it saw earlier to get an injected style accepted. Without a
  // random source there is no page: a predictable nonce would be worse.
  // Safe from any thread.
  ContentResponse answer(std::string_view key) const;

 private:
  const EmbeddedAssets& assets_;
  const std::string policy_;
  const RandomSource random_;
};

// The key of an application page: "index.html" is "/index.html".
std::string content_key(std::string_view app_page);

// The MIME type by the key's file extension; "text/html; charset=utf-8" for
// pages, "application/octet-stream" for what is not known.
std::string mime_type_of(std::string_view key);

}  // namespace talvane::shell
