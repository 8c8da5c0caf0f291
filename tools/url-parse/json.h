#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A small JSON reader and string writer for the URL tool, its tests and its
// benchmark: enough for the web-platform-tests data and for one value per
// line. Strings come out as UTF-8; an unpaired surrogate escape becomes
// U+FFFD, as a browser's JSON.parse followed by a USVString conversion does.
namespace talvane::json {

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Value {
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  const std::string* string() const { return std::get_if<std::string>(&data); }
  const Array* array() const { return std::get_if<Array>(&data); }
  const Object* object() const { return std::get_if<Object>(&data); }
  // The member named `key` of an object; nothing for other values.
  const Value* member(std::string_view key) const;
};

struct Member {
  std::string name;
  Value value;
};

// The one JSON value that `text` holds, with white space around it; nothing
// when the text is not exactly that.
std::optional<Value> parse(std::string_view text);

// `text` as a JSON string literal, quotes included.
std::string quote(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace talvane::json
