#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"
#include "server/probe_parts.h"

namespace talvane::probe {
namespace {

using namespace std::string_literals;

struct TargetCase {
  std::string address;
  std::optional<Target> expected;
};

TEST(ParseTarget, SchemeAuthorityAndPort) {
  const TargetCase cases[] = {
      {"http://127.0.0.1:8765", Target{"127.0.0.1", 8765}},
      {"http://127.0.0.1", Target{"127.0.0.1", 80}},
      {"http://127.0.0.1:+8765", Target{"127.0.0.1", 8765}},
      {"http://127.0.0.1:0008765", Target{"127.0.0.1", 8765}},
      {"http://127.0.0.1:65535", Target{"127.0.0.1", 65535}},
      {"http://127.0.0.1:0", Target{"127.0.0.1", 0}},
      {"http://127.0.0.1:8765/ui?x=1", Target{"127.0.0.1", 8765}},
      {"http://127.0.0.1/ui:99999", Target{"127.0.0.1", 80}},
      {"http://localhost:8765/", Target{"localhost", 8765}},
      // Only "/" ends the authority; the last ":" splits it.
      {"http://user:secret@127.0.0.1:8765", Target{"user:secret@127.0.0.1", 8765}},
      {"http://127.0.0.1#top:8765", Target{"127.0.0.1#top", 8765}},
      {"http://127.0.0.1?q:8765", Target{"127.0.0.1?q", 8765}},
      {"http://::1:8765", Target{"::1", 8765}},
      // The colons inside brackets are the literal's.
      {"http://[::1]:8765", Target{"[::1]", 8765}},
      {"http://[::1]", Target{"[::1]", 80}},
      {"http://[::1]/ui:1", Target{"[::1]", 80}},
      {"http://[::1]x:8765", Target{"[::1]x", 8765}},
      {"http://[127.0.0.1]:8765", Target{"[127.0.0.1]", 8765}},
      {"http://a[b]:80", Target{"a[b]", 80}},
      {"http://", Target{"", 80}},
      {"http://:8765", Target{"", 8765}},
      {"http://127.0.0.1:8765#top", std::nullopt},
      {"http://127.0.0.1:8765?x=1", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[::1]:", std::nullopt},
      {"http://[::1]:x", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1:+", std::nullopt},
      {"http://127.0.0.1:-", std::nullopt},
      {"http://127.0.0.1:-1", std::nullopt},
      {"http://127.0.0.1:++1", std::nullopt},
      {"http://127.0.0.1: 8765", std::nullopt},
      {"http://127.0.0.1:8765 ", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:99999", std::nullopt},
      {"http://127.0.0.1:18446744073709551616", std::nullopt},
      {"http://127.0.0.1:\xd9\xa1", std::nullopt},
      {"https://127.0.0.1:8765", std::nullopt},
      {"HTTP://127.0.0.1:8765", std::nullopt},
      {"Http://127.0.0.1:8765", std::nullopt},
      {" http://127.0.0.1:8765", std::nullopt},
      {"http:/127.0.0.1:8765", std::nullopt},
      {"http:/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(parse_target(address), expected) << address;
  }
}

TEST(ParseTarget, KeepsANulInTheHost) {
  EXPECT_EQ(parse_target("http://127.0.0.1\0.evil:8765"s), (Target{"127.0.0.1\0.evil"s, 8765}));
}

TEST(ParseIpv4Literal, AcceptsOnlyTheStrictDottedDecimalForm) {
  using Octets = std::array<std::uint8_t, 4>;
  EXPECT_EQ(parse_ipv4_literal("127.0.0.1"), (Octets{127, 0, 0, 1}));
  EXPECT_EQ(parse_ipv4_literal("0.0.0.0"), (Octets{0, 0, 0, 0}));
  EXPECT_EQ(parse_ipv4_literal("255.255.255.255"), (Octets{255, 255, 255, 255}));
  EXPECT_EQ(parse_ipv4_literal("10.200.3.40"), (Octets{10, 200, 3, 40}));
  for (const char* host : {"", "127.0.0", "127.0.0.1.", "127.0.0.1.5", "127..0.1", ".127.0.0.1",
                           "256.0.0.1", "127.0.0.256", "1000.0.0.1", "127.0.0.01", "127.00.0.1",
                           "0127.0.0.1", "127.1", "2130706433", "0x7f.0.0.1", "+127.0.0.1",
                           "127.0.0.+1", "127.0.0.1 ", " 127.0.0.1", "127.0.0.1:80", "::1",
                           "localhost", "127.0.0.1\n"}) {
    EXPECT_EQ(parse_ipv4_literal(host), std::nullopt) << host;
  }
}

TEST(HealthRequest, IsTheExactHttp10RequestWithTheHostAsWritten) {
  const std::string request = health_request("127.0.0.1");
  EXPECT_EQ(request, "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(request.size(), 64u);
  EXPECT_EQ(health_request("LocalHost"),
            "GET /api/health HTTP/1.0\r\nHost: LocalHost\r\nConnection: close\r\n\r\n");
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"HTTP/1.1 200", "HTTP/1.1 200"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\x80\xBF", fffd + fffd},
      {"\xC0\x80", fffd + fffd},
      {"\xC1\xBF", fffd + fffd},
      {"\xE0\x80\x80", fffd + fffd + fffd},
      {"\xE0\xA0", fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xF5\x80", fffd + fffd},
      {"\xF0\x9F\x98" "A", fffd + "A"},
      {"\xE2\x82" "\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
      {"ab\xF0\x9F", "ab" + fffd},
      {"\0x"s, "\0x"s},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(utf8::decode_lossy(bytes), text) << ::testing::PrintToString(bytes);
  }
}

TEST(IsHealthyReply, StatusLineOfHttp1WithStatus200) {
  const std::pair<std::string, bool> cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 200", true},
      {"HTTP/1.1     200 OK", true},
      {"HTTP/1.9 200 OK", true},
      {"HTTP/1. 200", true},
      {"HTTP/1.1\t200\tOK", true},
      {"HTTP/1.1\r\n200\r\n", true},
      {"HTTP/1.1 \x0b\x0c 200", true},
      {"HTTP/1.1\xC2\xA0" "200", true},
      {"HTTP/1.1\xC2\x85" "200", true},
      {"HTTP/1.1\xE3\x80\x80" "200", true},
      {"HTTP/1.1\xE2\x80\xAF" "200\xE2\x80\xA8", true},
      {"HTTP/1.1\xE1\x9A\x80" "200", true},
      {"HTTP/1.1\xE2\x81\x9F" "200", true},
      {"HTTP/1.1\xFF 200", true},
      {"HTTP/1.1 200\xFF", false},
      {"HTTP/1.1\xA0" "200", false},
      {"HTTP/1.1\x85" "200", false},
      {"HTTP/1.1\xE2\x80\x8B" "200", false},
      {"HTTP/1.1\x1C" "200", false},
      {"HTTP/1.1\0 200"s, true},
      {"HTTP/1.1 200\0"s, false},
      {"HTTP/1.1 2000 OK", false},
      {"HTTP/1.1 020 OK", false},
      {"HTTP/1.1 +200", false},
      {"HTTP/1.1 503 Service Unavailable", false},
      {"HTTP/1.1 204 No Content", false},
      {"HTTP/1.1 301 Moved Permanently", false},
      {"HTTP/1.1 OK 200", false},
      {"HTTP/2 200", false},
      {"HTTP/11 200", false},
      {"http/1.1 200 OK", false},
      {" HTTP/1.1 200", false},
      {"\xEF\xBB\xBFHTTP/1.1 200", false},
      {"HTTP/1.", false},
      {"HTTP/1", false},
      {"HTTP/", false},
      {"", false},
  };
  for (const auto& [reply, healthy] : cases) {
    EXPECT_EQ(is_healthy_reply(reply), healthy) << ::testing::PrintToString(reply);
  }
}

}  // namespace
}  // namespace talvane::probe
