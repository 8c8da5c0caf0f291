// Punycode both ways, on the samples of RFC 3492, section 7.1, and on what
// must not decode.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/punycode.h"

namespace talvane::url {
namespace {

struct Sample {
  std::u32string unicode;
  std::string encoded;
};

TEST(Punycode, EncodesAndDecodesTheSamplesOfItsRfc) {
  const Sample samples[] = {
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"\u5B89\u5BA4\u5948\u7F8E\u6075-with-SUPER-MONKEYS", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"b\u00FCcher", "bcher-kva"},
      {U"\U0001F4A9", "ls8h"},
      {U"\U0010FFFF", "dn32g"},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.encoded);
    EXPECT_EQ(punycode_encode(sample.unicode), sample.encoded);
    EXPECT_EQ(punycode_decode(sample.encoded), sample.unicode);
  }
}

TEST(Punycode, RefusesWhatIsNoValidEncoding) {
  // A byte that is no digit, a number that ends in the middle, a delta
  // past the integers, a code point past U+10FFFF, a surrogate, a basic
  // code point that is not ASCII, and a delimiter with no basic code point
  // before it, which is read as a digit and is none.
  for (const std::string encoded : {"a-b!c", "a-9", "a-99999999999999", "en32g", "ib9b",
                                    "\xC3\xA9-kva", "-p7vtsjh", "-ls8h", "-"}) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(punycode_decode(encoded), std::nullopt);
  }
}

}  // namespace
}  // namespace talvane::url
