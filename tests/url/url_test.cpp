// Our own cases, beside the web-platform-tests: input that is not valid
// UTF-8, the address the application navigates to, and the IPv6 and IPv4
// helpers at their edges.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host.h"
#include "url/url.h"

namespace talvane::url {
namespace {

TEST(Url, ReadsBadUtf8AsReplacementCharacters) {
  struct Case {
    std::string input;
    std::string pathname;
  };
  const Case cases[] = {
      {"http://h/\xFF", "/%EF%BF%BD"},
      {"http://h/a\x80z", "/a%EF%BF%BDz"},
      // A truncated sequence is one replacement, then the next byte.
      {"http://h/\xE2\x82z", "/%EF%BF%BDz"},
      // An encoded surrogate and an overlong form are bad byte by byte.
      {"http://h/\xED\xA0\x80", "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xC0\xAF", "/%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xE2\x82\xAC", "/%E2%82%AC"},
  };
  for (const Case& c : cases) {
    const std::optional<Url> url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.pathname;
    EXPECT_EQ(url->pathname(), c.pathname);
  }
  // U+FFFD is not allowed in a domain, whether raw or percent-encoded.
  EXPECT_FALSE(parse("http://a\xFF.com/").has_value());
  EXPECT_FALSE(parse("http://a%FF.com/").has_value());
}

TEST(Url, ServerAddressesKeepTheirPortAndGainARootPath) {
  const std::optional<Url> url = parse("http://127.0.0.1:8765");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://127.0.0.1:8765/");
  EXPECT_EQ(url->port_number(), 8765);
  EXPECT_EQ(url->origin(), "http://127.0.0.1:8765");
  EXPECT_FALSE(parse("http://127.0.0.1:65536/").has_value());
  EXPECT_FALSE(parse("127.0.0.1:8765").has_value()) << "no scheme, no base";
}

TEST(Host, Ipv4NumbersAtTheirLimits) {
  struct Case {
    const char* input;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"4294967295", 0xFFFFFFFFU},
      {"4294967296", std::nullopt},
      {"0xffffffff", 0xFFFFFFFFU},
      {"1.16777215", 0x01FFFFFFU},
      {"1.16777216", std::nullopt},
      {"0x.0.0.1", 1U},
      // A number far past 32 bits must not wrap round into a valid one.
      {"18446744073709551617", std::nullopt},
      {"0x10000000000000001", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ipv4(c.input), c.address) << c.input;
}

TEST(Host, Ipv6SerializationCompressesTheFirstLongestZeroRun) {
  struct Case {
    const char* input;
    const char* serialized;
  };
  const Case cases[] = {
      {"1:0:0:2:0:0:0:3", "[1:0:0:2::3]"},
      {"1:0:0:2:0:0:3:4", "[1::2:0:0:3:4]"},
      {"1:0:2:3:4:5:6:7", "[1:0:2:3:4:5:6:7]"},
      {"0:0:0:0:0:0:0:0", "[::]"},
      {"::ffff:1.2.3.4", "[::ffff:102:304]"},
  };
  for (const Case& c : cases) {
    const auto address = parse_ipv6(c.input);
    ASSERT_TRUE(address.has_value()) << c.input;
    EXPECT_EQ(serialize_ipv6(*address), c.serialized);
  }
}

}  // namespace
}  // namespace talvane::url
