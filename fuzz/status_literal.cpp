// Reads the status script back the way a JavaScript tokenizer would: the
// fixed statements around the literal must stand exactly as written, the
// literal must end at its own closing quote and hold no raw line break or
// "<", and its escapes must give back the text with carriage returns
// dropped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "server/status.h"

namespace {

constexpr std::string_view text_statement = "document.getElementById('msg').textContent = ";
constexpr std::string_view class_statement = ";document.getElementById('msg').className = '";

void require(bool condition) {
  if (!condition) std::abort();
}

struct Literal {
  std::string value;
  std::size_t length = 0;  // bytes of source, both quotes included
};

// A double-quoted literal at the start of `source`, with the escapes that a
// script engine would give meaning to; nothing when the source is not one.
std::optional<Literal> read_literal(std::string_view source) {
  if (!source.starts_with('"')) return std::nullopt;
  Literal literal;
  for (std::size_t i = 1; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '"') {
      literal.length = i + 1;
      return literal;
    }
    if (c == '\n' || c == '\r' || c == '<') return std::nullopt;
    if (c != '\\') {
      literal.value += c;
      continue;
    }
    const std::string_view escape = source.substr(i + 1);
    if (escape.starts_with('"') || escape.starts_with('\\')) {
      literal.value += escape.front();
      i += 1;
    } else if (escape.starts_with('n')) {
      literal.value += '\n';
      i += 1;
    } else if (escape.starts_with("u003c")) {
      literal.value += '<';
      i += 5;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string without_carriage_returns(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

void check(std::string_view text, bool error) {
  const std::string script = talvane::status_script(text, error);
  std::string_view rest = script;
  require(rest.starts_with(text_statement));
  rest.remove_prefix(text_statement.size());
  const auto literal = read_literal(rest);
  require(literal && literal->value == without_carriage_returns(text));
  rest.remove_prefix(literal->length);
  const std::string tail =
      std::string(class_statement) + (error ? "err';document.getElementById('dot').style.display='none';" : "';");
  require(rest == tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  check(text, true);
  return 0;
}
