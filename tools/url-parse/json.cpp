/*
 * Turns JSON text into a tree of Value, and strings back into JSON literals. parse() hands the
 * text to a Reader, which descends recursively: read_value picks a method by the first character,
 * and arrays and objects call it again one level deeper. The methods share one cursor, at_, and on
 * success leave it just past what they consumed. A failure returns nullopt up through the callers,
 * so there is no partial result.
 */
#include "json.h"

#include <cstdint>
#include <cstdlib>

namespace talvane::json {
namespace {

// Deep enough for any test file, shallow enough that hostile input cannot
// exhaust the stack.
constexpr int max_depth = 64;


class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Value> document() {
    std::optional<Value> value = read_value(0);
    skip_space();
    // Anything left over refuses the whole text: in "true x" the cursor stops on the x.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Value> read_value(int depth) {
    // The outermost value has depth 0, so depths 0 to 64 pass: 65 nested arrays are read if the
    // innermost is empty, and a value inside that one is refused.
    if (depth > max_depth) return std::nullopt;
    skip_space();
    if (at_ >= text_.size()) return std::nullopt;
    switch (text_[at_]) {
      case '"': {
        std::optional<std::string> text = read_string();
        if (!text) return std::nullopt;
        return Value{std::move(*text)};
      }
      case '[': return read_array(depth);
      case '{': return read_object(depth);
      case 't': return take_word("true") ? std::optional<Value>(Value{true}) : std::nullopt;
      case 'f': return take_word("false") ? std::optional<Value>(Value{false}) : std::nullopt;
      case 'n': return take_word("null") ? std::optional<Value>(Value{nullptr}) : std::nullopt;
      default: return read_number();
    }
  }

  std::optional<Value> read_number() {
    const std::size_t start = at_;
    while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) !=
                                     std::string_view::npos) {
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise. The loop above only gathers
    // characters that may occur in a number; strtod judges their order, so 1-2 is refused because
    // it stops at the minus.
    const std::string digits(text_.substr(start, at_ - start));
    char* end = nullptr;
    const double number = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size()) return std::nullopt;
    return Value{number};
  }

  std::optional<Value> read_array(int depth) {
    ++at_;
    Array items;
    skip_space();
    // Only here may the bracket close without an item before it. After a comma read_value must
    // find a value, so [1,] fails.
    if (take(']')) return Value{std::move(items)};
    while (true) {
      std::optional<Value> item = read_value(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
      skip_space();
      if (take(']')) return Value{std::move(items)};
      if (!take(',')) return std::nullopt;
    }
  }

  std::optional<Value> read_object(int depth) {
    ++at_;
    Object members;
    skip_space();
    if (take('}')) return Value{std::move(members)};
    while (true) {
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
      std::optional<std::string> key = read_string();
      skip_space();
      if (!key || !take(':')) return std::nullopt;
      std::optional<Value> item = read_value(depth + 1);
      if (!item) return std::nullopt;
      members.push_back(Member{std::move(*key), std::move(*item)});
      skip_space();
      if (take('}')) return Value{std::move(members)};
      if (!take(',')) return std::nullopt;
    }
  }

  std::optional<std::uint32_t> read_hex4() {
    // Checked once for all four digits, so that the loop cannot run past the end.
    if (at_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  }

  // After "\u": one code point, joining a surrogate pair when one follows.
  std::optional<std::uint32_t> read_unicode_escape() {
    const std::optional<std::uint32_t> unit = read_hex4();
    if (!unit) return std::nullopt;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return 0xFFFD;
    if (*unit < 0xD800 || *unit > 0xDBFF) return unit;
    if (text_.substr(at_, 2) != "\\u") return 0xFFFD;
    const std::size_t low_start = at_;
    at_ += 2;
    const std::optional<std::uint32_t> low = read_hex4();
    if (!low) return std::nullopt;
    if (*low < 0xDC00 || *low > 0xDFFF) {
      at_ = low_start;
      return 0xFFFD;
    }
    return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  std::optional<std::string> read_string() {
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      // JSON wants control characters escaped. Without the cast, bytes from 0x80 up would be
      // negative where char is signed, and text beyond ASCII would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const std::optional<std::uint32_t> code_point = read_unicode_escape();
          if (!code_point) return std::nullopt;
          append_utf8(out, *code_point);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Borrowed, so the text must outlive the Reader; the values hold copies and do not depend on it.
  std::string_view text_;
  // Never exceeds text_.size(); substr would throw for a start beyond the end.
  std::size_t at_ = 0;
};

}  // namespace

// The first byte marks the length and each further one carries six bits: U+00E9 gives 0xC0 | 3 and
// 0x80 | 0x29, which is C3 A9. Surrogates and values above 0x10FFFF are not checked for;
// read_unicode_escape returns neither.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// read_object keeps repeated names in the order of the text, and the first one is found here. The
// pointer leads into this Value and must not outlive it.
const Value* Value::member(std::string_view key) const {
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (const auto& [name, value] : *members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<Value> parse(std::string_view text) { return Reader(text).document(); }

std::string quote(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace talvane::json
