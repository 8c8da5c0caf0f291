// Every entry of the web-platform-tests URL data, checked the way the
// web-platform-tests check a browser's URL class.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "url/url.h"

namespace talvane::url {
namespace {

// Runs the URL parser over three JSON files of cases and compares the results with the components,
// host or failure that an entry expects. load_entries keeps the objects of a file, parse_entry or
// expect_host_through_url turns an entry into a URL, and text_of reads the expected fields. The
// last test parses the serializations of the resulting URLs a second time. A file that is not a
// JSON array is reported as a failure and gives an empty list, so the tests that read a single
// file first assert that the list is not empty.
std::vector<json::Value> load_entries(const std::string& name) {
  std::ifstream file(std::string(WPT_URL_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::optional<json::Value> document = json::parse(text.str());
  if (!document || document->array() == nullptr) {
    ADD_FAILURE() << name << " is not a JSON array";
    return {};
  }
  // Strings between the entries are comments.
  std::vector<json::Value> entries;
  for (const json::Value& item : *document->array()) {
    if (item.object() != nullptr) entries.push_back(item);
  }
  return entries;
}

// A missing member and one that is not a string, such as a null base, both give an empty string. A
// comparison against the result then expects an empty component.
std::string text_of(const json::Value& entry, const char* key) {
  const json::Value* value = entry.member(key);
  return value != nullptr && value->string() != nullptr ? *value->string() : std::string();
}

// Only a member holding the boolean true counts; a value of another type there leaves the entry
// expected to parse.
bool expects_failure(const json::Value& entry) {
  const json::Value* failure = entry.member("failure");
  return failure != nullptr && std::get_if<bool>(&failure->data) != nullptr &&
         std::get<bool>(failure->data);
}

// The entry's URL as the web-platform-tests build it: `new URL(input, base)`.
std::optional<Url> parse_entry(const json::Value& entry) {
  const json::Value* base = entry.member("base");
  if (base == nullptr || base->string() == nullptr) return parse(text_of(entry, "input"));
  const std::optional<Url> base_url = parse(*base->string());
  // A base that does not parse fails the whole entry, even when the input would parse without it.
  if (!base_url) return std::nullopt;
  return parse(text_of(entry, "input"), &*base_url);
}

TEST(WptUrlTestData, EveryEntryParsesToItsComponentsOrFails) {
  const std::vector<json::Value> entries = load_entries("urltestdata.json");
  ASSERT_FALSE(entries.empty());
  for (const json::Value& entry : entries) {
    SCOPED_TRACE("input " + json::quote(text_of(entry, "input")) + " base " +
                 json::quote(text_of(entry, "base")));
    const std::optional<Url> url = parse_entry(entry);
    if (expects_failure(entry)) {
      // The message after << is evaluated only when the check fails, that is when the URL has a
      // value, so the optional is not dereferenced while empty.
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), text_of(entry, "href"));
    EXPECT_EQ(url->protocol(), text_of(entry, "protocol"));
    EXPECT_EQ(url->username(), text_of(entry, "username"));
    EXPECT_EQ(url->password(), text_of(entry, "password"));
    EXPECT_EQ(url->host(), text_of(entry, "host"));
    EXPECT_EQ(url->hostname(), text_of(entry, "hostname"));
    EXPECT_EQ(url->port(), text_of(entry, "port"));
    EXPECT_EQ(url->pathname(), text_of(entry, "pathname"));
    EXPECT_EQ(url->search(), text_of(entry, "search"));
    EXPECT_EQ(url->hash(), text_of(entry, "hash"));
    // text_of would turn an absent origin into an expected empty string, so the origin is compared
    // only where the entry names one.
    if (entry.member("origin") != nullptr) {
      EXPECT_EQ(url->origin(), text_of(entry, "origin"));
    }
  }
}

// A host given through the parser of a special URL: `new URL("https://" +
// host + "/x")`, which must fail where the expected output is null.
void expect_host_through_url(const std::string& host, const json::Value& output) {
  const std::optional<Url> url = parse("https://" + host + "/x");
  if (output.is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  // ASSERT_TRUE returns from this helper alone, so the calling loop still goes on to its next
  // entry.
  ASSERT_TRUE(url.has_value());
  const std::string expected = output.string() != nullptr ? *output.string() : "";
  EXPECT_EQ(url->host(), expected);
  EXPECT_EQ(url->hostname(), expected);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + expected + "/x");
}

TEST(WptToAscii, EveryEntryGivesItsHostOrFails) {
  const std::vector<json::Value> entries = load_entries("toascii.json");
  ASSERT_FALSE(entries.empty());
  for (const json::Value& entry : entries) {
    const std::string input = text_of(entry, "input");
    SCOPED_TRACE("input " + json::quote(input));
    expect_host_through_url(input, *entry.member("output"));
  }
}

// Code points that would end the host are percent-encoded first, so that
// the whole input reaches the host parser.
std::string encode_host_ending_code_points(const std::string& input) {
  std::string output;
  // Works on bytes: those of a multi-byte UTF-8 character are 0x80 or above and match no case. The
  // input "a/b" becomes "a%2Fb"; unencoded, the host would end at "a". A percent sign passes
  // unchanged, so escapes already in the input keep their meaning.
  for (char c : input) {
    switch (c) {
      case ':': output += "%3A"; break;
      case '/': output += "%2F"; break;
      case '?': output += "%3F"; break;
      case '#': output += "%23"; break;
      case '\\': output += "%5C"; break;
      default: output.push_back(c);
    }
  }
  return output;
}

TEST(WptIdnaTestV2, EveryEntryGivesItsHostOrFails) {
  const std::vector<json::Value> entries = load_entries("IdnaTestV2.json");
  ASSERT_FALSE(entries.empty());
  for (const json::Value& entry : entries) {
    const std::string input = text_of(entry, "input");
    // An empty host cannot be given through a URL.
    if (input.empty()) continue;
    SCOPED_TRACE("input " + json::quote(input));
    expect_host_through_url(encode_host_ending_code_points(input), *entry.member("output"));
  }
}

// Parsing a URL's serialization gives that serialization again, for every
// URL that the test inputs produce.
TEST(WptInputs, ReparsingTheSerializationGivesItBack) {
  std::vector<std::optional<Url>> urls;
  for (const json::Value& entry : load_entries("urltestdata.json")) urls.push_back(parse_entry(entry));
  for (const char* name : {"toascii.json", "IdnaTestV2.json"}) {
    for (const json::Value& entry : load_entries(name)) {
      // Unlike in WptToAscii, the inputs of toascii.json are encoded here too. That is enough,
      // since only the round trip is compared and not the expected host.
      urls.push_back(parse("https://" + encode_host_ending_code_points(text_of(entry, "input")) + "/x"));
    }
  }
  int checked = 0;
  for (const std::optional<Url>& url : urls) {
    if (!url) continue;
    const std::string href = url->href();
    const std::optional<Url> again = parse(href);
    ASSERT_TRUE(again.has_value()) << href;
    EXPECT_EQ(again->href(), href);
    ++checked;
  }
  // Without this, empty lists or inputs that all fail to parse would let the test pass with
  // nothing compared.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace talvane::url
