#include "shell/content_server.h"

#include <array>
#include <utility>

#include "common/ascii.h"
#include "os/random.h"
#include "shell/content_policy.h"

namespace talvane::shell {
namespace {

constexpr std::string_view html_type = "text/html; charset=utf-8";

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t size = bytes.size();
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

ContentResponse refusal(int status, std::string reason) {
  ContentResponse response;
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

}  // namespace

ContentServer::ContentServer(const EmbeddedAssets& assets, std::string content_security_policy)
    : ContentServer(assets, std::move(content_security_policy), os::fill_random) {}

ContentServer::ContentServer(const EmbeddedAssets& assets, std::string content_security_policy,
                             RandomSource random)
    : assets_(assets), policy_(std::move(content_security_policy)), random_(std::move(random)) {}

ContentResponse ContentServer::answer(std::string_view key) const {
  const auto asset = assets_.find(key);
  if (asset == assets_.end()) return refusal(404, "Not Found");
  ContentResponse response;
  response.mime_type = mime_type_of(key);
  if (response.mime_type != html_type) {
    response.body = std::string(asset->second);
    return response;
  }
  std::array<std::uint8_t, 16> bytes{};
  if (!random_ || !random_(bytes)) return refusal(500, "The system's random source failed");
  const std::string nonce = base64(bytes);
  response.body = fill_nonce(asset->second, nonce);
  response.content_security_policy = with_style_nonce(policy_, nonce);
  return response;
}

std::string content_key(std::string_view app_page) { return "/" + std::string(app_page); }

std::string mime_type_of(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", html_type},
      {".htm", html_type},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [extension, type] : types)
    if (ascii::iends_with(key, extension)) return std::string(type);
  return "application/octet-stream";
}

}  // namespace talvane::shell
