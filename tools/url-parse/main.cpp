// url-parse: one JSON value per line on standard input, either the input
// string or [input, base]; one JSON object per line on standard output,
// with the URL's components or {"failure":true}.
#include <iostream>
#include <optional>
#include <string>

#include "json.h"
#include "url/url.h"

namespace {

struct Request {
  std::string input;
  std::optional<std::string> base;
};

// Three forms ask for no base: "x", ["x"] and ["x", null]. An empty string as base is not among
// them: it goes to the URL parser like any other. Other shapes give nullopt.
std::optional<Request> read_request(const talvane::json::Value& value) {
  if (const std::string* input = value.string()) return Request{*input, std::nullopt};
  const talvane::json::Array* items = value.array();
  if (items == nullptr || items->empty() || items->size() > 2) return std::nullopt;
  const std::string* input = (*items)[0].string();
  if (input == nullptr) return std::nullopt;
  if (items->size() == 1 || (*items)[1].is_null()) return Request{*input, std::nullopt};
  const std::string* base = (*items)[1].string();
  if (base == nullptr) return std::nullopt;
  return Request{*input, *base};
}

// A base that does not parse fails the request, even when the input is an absolute URL that needs
// none.
std::optional<talvane::url::Url> parse(const Request& request) {
  if (!request.base) return talvane::url::parse(request.input);
  const std::optional<talvane::url::Url> base = talvane::url::parse(*request.base);
  if (!base) return std::nullopt;
  return talvane::url::parse(request.input, &*base);
}

// quote() escapes quotes, backslashes and control characters, so each component stays inside its
// literal and the object on one line.
std::string describe(const talvane::url::Url& url) {
  using talvane::json::quote;
  return "{\"href\":" + quote(url.href()) + ",\"protocol\":" + quote(url.protocol()) +
         ",\"username\":" + quote(url.username()) + ",\"password\":" + quote(url.password()) +
         ",\"host\":" + quote(url.host()) + ",\"hostname\":" + quote(url.hostname()) +
         ",\"port\":" + quote(url.port()) + ",\"pathname\":" + quote(url.pathname()) +
         ",\"search\":" + quote(url.search()) + ",\"hash\":" + quote(url.hash()) +
         ",\"origin\":" + quote(url.origin()) + "}";
}

}  // namespace

// Each input line gives one output line, so the two can be matched by position. A line that is no
// request also reports to standard error and makes the exit code 1; a URL that merely fails to
// parse leaves the code as it is.
int main() {
  int status = 0;
  std::string line;
  for (long number = 1; std::getline(std::cin, line); ++number) {
    // An empty line holds no value and counts as malformed; a carriage return before the line's
    // end is skipped as white space.
    const std::optional<talvane::json::Value> value = talvane::json::parse(line);
    const std::optional<Request> request = value ? read_request(*value) : std::nullopt;
    if (!request) {
      std::cerr << "url-parse: line " << number
                << ": expected a JSON string or an array [input, base]\n";
      status = 1;
    }
    const std::optional<talvane::url::Url> url = request ? parse(*request) : std::nullopt;
    std::cout << (url ? describe(*url) : std::string("{\"failure\":true}")) << '\n';
  }
  return status;
}
