// The basic URL parser of the URL Standard (https://url.spec.whatwg.org/),
// one member function per state, in the standard's order, each step under
// the standard's own number. The parser is never given a URL or a state
// override: nothing here sets single components of an existing URL.
//
// NOTE: the parser reads bytes of UTF-8 where the standard reads code
// points. Every state decides on ASCII code points only, and every
// percent-encode set holds all non-ASCII code points, so the two agree;
// "code point length" of the buffer becomes its length in bytes.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/utf8.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/scheme.h"
#include "url/url.h"

namespace talvane::url {
namespace {

constexpr int eof = -1;

using ascii::is_alpha;
using ascii::is_alphanumeric;
using ascii::is_digit;

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || ascii::iequals(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || ascii::iequals(segment, ".%2e") ||
         ascii::iequals(segment, "%2e.") ||
         ascii::iequals(segment, "%2e%2e");
}

// Whether every byte is printable ASCII or U+007F, eight bytes at a time.
bool is_printable_ascii(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101U;
  constexpr std::uint64_t high_bits = 0x8080808080808080U;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    // A byte below 0x20 borrows into its high bit when 0x20 is taken from
    // it; one of 0x80 or above has that bit set already.
    if ((((word - 0x20 * ones) & ~word) | word) & high_bits) return false;
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x80) return false;
  }
  return true;
}

// The input as the parser reads it: valid UTF-8, without leading and
// trailing C0 controls and spaces, without tabs and newlines. A copy is made
// only when one of these changes something.
std::string_view prepare_input(std::string_view input, std::string& storage) {
  // NOTE: printable ASCII, as nearly every input is, is valid UTF-8 and
  // holds no tab, newline or C0 control: only spaces at its ends can go.
  if (is_printable_ascii(input)) {
    while (!input.empty() && input.front() == ' ') input.remove_prefix(1);
    while (!input.empty() && input.back() == ' ') input.remove_suffix(1);
    return input;
  }
  if (!utf8::is_valid(input)) {
    storage = utf8::decode_lossy(input);
    input = storage;
  }
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  const bool has_tab_or_newline = input.find('\t') != std::string_view::npos ||
                                  input.find('\n') != std::string_view::npos ||
                                  input.find('\r') != std::string_view::npos;
  if (!has_tab_or_newline) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) cleaned.push_back(c);
  }
  storage = std::move(cleaned);
  return storage;
}

// The code points that end a run in a state that collects text, each set
// once as it stands and once with U+005C (\) for special URLs.
struct RunEnds {
  std::array<bool, 256> plain;
  std::array<bool, 256> special;
};

constexpr RunEnds make_run_ends(std::string_view ends) {
  RunEnds table{};
  for (char c : ends) table.plain[static_cast<unsigned char>(c)] = true;
  table.special = table.plain;
  table.special['\\'] = true;
  return table;
}

constexpr RunEnds authority_run_ends = make_run_ends("@/?#");
constexpr RunEnds host_run_ends = make_run_ends(":[]/?#");
constexpr RunEnds path_run_ends = make_run_ends("/?#");

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base)
      : input_(prepare_input(input, storage_)), base_(base) {
    // Percent-encoding aside, the serialization outgrows the input by at
    // most the "/" of an empty path, or by what it takes from the base: so
    // one allocation is the rule.
    href().reserve(input_.size() + 1 + (base_ != nullptr ? base_->href_.size() : 0));
  }

  std::optional<Url> run() {
    // Keep running the state machine; after a run that leaves pointer on the
    // EOF code point, the URL is complete.
    for (pointer_ = 0;; ++pointer_) {
      if (!run_state(current())) return std::nullopt;
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) {
        guard_path_from_reading_as_authority();
        return std::move(url_);
      }
    }
  }

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    // Also the hostname state: the two differ only under a state override.
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  bool run_state(int c) {
    switch (state_) {
      case State::scheme_start: return scheme_start_state(c);
      case State::scheme: return scheme_state(c);
      case State::no_scheme: return no_scheme_state(c);
      case State::special_relative_or_authority: return special_relative_or_authority_state(c);
      case State::path_or_authority: return path_or_authority_state(c);
      case State::relative: return relative_state(c);
      case State::relative_slash: return relative_slash_state(c);
      case State::special_authority_slashes: return special_authority_slashes_state(c);
      case State::special_authority_ignore_slashes: return special_authority_ignore_slashes_state(c);
      case State::authority: return authority_state(c);
      case State::host: return host_state(c);
      case State::port: return port_state(c);
      case State::file: return file_state(c);
      case State::file_slash: return file_slash_state(c);
      case State::file_host: return file_host_state(c);
      case State::path_start: return path_start_state(c);
      case State::path: return path_state(c);
      case State::opaque_path: return opaque_path_state(c);
      case State::query: return query_state(c);
      case State::fragment: return fragment_state(c);
    }
    return false;
  }

  int current() const {
    return pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
               : eof;
  }
  // The code points after c.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  // The code points from c on.
  std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(pointer_);
    return at < input_.size() ? input_.substr(at) : std::string_view();
  }
  bool remaining_starts_with(char c) const {
    const std::string_view rest = remaining();
    return !rest.empty() && rest.front() == c;
  }

  // NOTE: the states that collect text take a run of ordinary code points
  // at once, up to the next code point for which a step says something
  // else; one at a time, as the steps read, costs a dispatch each. This
  // returns c and the run after it, and leaves pointer on its last code
  // point.
  template <class IsOrdinary>
  std::string_view take_run(IsOrdinary is_ordinary) {
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start + 1;
    while (end < input_.size() && is_ordinary(static_cast<unsigned char>(input_[end]))) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  std::string_view take_run_until(const RunEnds& ends) {
    const std::array<bool, 256>& table = special_ ? ends.special : ends.plain;
    return take_run([&table](unsigned char next) { return !table[next]; });
  }

  // NOTE: the authority, host, port and file host states only ever append
  // c to the buffer, so their buffer is the input from where it was last
  // emptied up to c, and needs no copy.
  std::string_view buffer() const {
    return input_.substr(buffer_start_, static_cast<std::size_t>(pointer_) - buffer_start_);
  }
  void empty_buffer_after_c() { buffer_start_ = static_cast<std::size_t>(pointer_ + 1); }

  // The URL under construction is its serialization (see `Url`): every
  // component is written when all before it are final, except where a step
  // replaces the last ones, which is a truncation.
  std::string& href() { return url_.href_; }
  std::string_view href_from(std::size_t start) { return std::string_view(href()).substr(start); }

  void end_scheme() {
    url_.scheme_end_ = href().size();
    href().push_back(':');
    url_.path_start_ = href().size();
    special_ = is_special_scheme(url_.scheme_view());
  }
  void take_scheme_from_base() {
    href().assign(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.path_start_ = href().size();
    special_ = is_special_scheme(url_.scheme_view());
  }
  // c is one of the code points that end an authority, host or port.
  bool ends_authority(int c) const {
    return c == eof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }

  void enter_authority_state() {
    href() += "//";
    url_.username_end_ = href().size();
    empty_buffer_after_c();
    state_ = State::authority;
  }
  // The username and password are written as the authority state reads
  // them; once the host follows, the ":" stays only before a password and
  // the "@" only after a userinfo that is not empty.
  void end_userinfo() {
    const std::size_t username_start = url_.scheme_end_ + 3;
    if (!password_token_seen_) {
      url_.username_end_ = href().size();
    } else if (href().size() == url_.username_end_ + 1) {
      href().pop_back();
    }
    if (href().size() > username_start) href().push_back('@');
    url_.host_start_ = href().size();
  }
  void set_empty_host() {
    href().resize(url_.scheme_end_ + 1);
    href() += "//";
    url_.has_host_ = true;
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = href().size();
  }
  // url's scheme is base's at every caller, so base's offsets hold for url.
  void take_authority_from_base() {
    href().resize(url_.scheme_end_ + 1);
    url_.has_host_ = base_->has_host_;
    url_.port_ = base_->port_;
    if (base_->has_host_) {
      href().append(base_->href_, base_->scheme_end_ + 1,
                    base_->path_start_ - base_->scheme_end_ - 1);
      url_.username_end_ = base_->username_end_;
      url_.host_start_ = base_->host_start_;
      url_.host_end_ = base_->host_end_;
    }
    url_.path_start_ = href().size();
  }
  void take_path_from_base() { href().append(base_->path_view()); }
  void take_query_from_base() {
    if (base_->query_start_ == Url::none) return;
    url_.query_start_ = href().size();
    href().push_back('?');
    href().append(base_->query_view());
  }
  void set_empty_query() {
    remove_query();
    url_.query_start_ = href().size();
    href().push_back('?');
  }
  void remove_query() {
    if (url_.query_start_ == Url::none) return;
    href().resize(url_.query_start_);
    url_.query_start_ = Url::none;
  }
  void set_empty_fragment() {
    url_.fragment_start_ = href().size();
    href().push_back('#');
  }

  static std::string_view first_path_segment(std::string_view path) {
    if (path.empty()) return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
  }

  // To shorten a URL's path; the path is the last component written.
  void shorten_path() {
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a
    //    normalized Windows drive letter, then return.
    const std::string_view path = href_from(url_.path_start_);
    if (url_.scheme_view() == "file" && path.find('/', 1) == std::string_view::npos &&
        is_normalized_windows_drive_letter(first_path_segment(path))) {
      return;
    }
    // 4. Remove path's last item, if any.
    if (!path.empty()) href().resize(href().rfind('/'));
  }
  // The path state's buffer, written in place after a "/" as the next
  // segment, so that appending it to the path costs nothing: a step that
  // drops it truncates.
  std::string_view open_segment() {
    if (segment_start_ == Url::none) {
      segment_start_ = href().size();
      href().push_back('/');
    }
    return href_from(segment_start_ + 1);
  }
  // A URL without a host whose path begins with an empty segment would read
  // back as an authority; "/." before the path keeps it a path.
  void guard_path_from_reading_as_authority() {
    if (url_.has_host_ || url_.opaque_path_ || !url_.path_view().starts_with("//")) return;
    href().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.query_start_ != Url::none) url_.query_start_ += 2;
    if (url_.fragment_start_ != Url::none) url_.fragment_start_ += 2;
  }

  bool scheme_start_state(int c) {
    // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set
    //    state to scheme state.
    //    NOTE: the scheme comes first in the serialization, so the buffer
    //    is written there.
    if (is_alpha(c)) {
      href().push_back(ascii::lower(c));
      state_ = State::scheme;
      return true;
    }
    // 2. Otherwise, set state to no scheme state and decrease pointer by 1.
    state_ = State::no_scheme;
    --pointer_;
    return true;
  }

  bool scheme_state(int c) {
    // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.),
    //    append c, lowercased, to buffer.
    const auto is_scheme_code_point = [](int next) {
      return is_alphanumeric(next) || next == '+' || next == '-' || next == '.';
    };
    if (is_scheme_code_point(c)) {
      const std::size_t start = href().size();
      href().append(take_run(is_scheme_code_point));
      for (std::size_t i = start; i < href().size(); ++i) href()[i] = ascii::lower(href()[i]);
      return true;
    }
    // 2. Otherwise, if c is U+003A (:), then:
    if (c == ':') {
      // 2. - 4. Set url's scheme to buffer and buffer to the empty string.
      end_scheme();
      // 5. If url's scheme is "file", set state to file state.
      if (url_.scheme_view() == "file") {
        state_ = State::file;
      } else if (special_ && base_ != nullptr && base_->scheme_view() == url_.scheme_view()) {
        // 6. Otherwise, if url is special, base is non-null, and base's scheme
        //    is url's scheme, set state to special relative or authority state.
        state_ = State::special_relative_or_authority;
      } else if (special_) {
        // 7. Otherwise, if url is special, set state to special authority
        //    slashes state.
        state_ = State::special_authority_slashes;
      } else if (remaining_starts_with('/')) {
        // 8. Otherwise, if remaining starts with an U+002F (/), set state to
        //    path or authority state and increase pointer by 1.
        state_ = State::path_or_authority;
        ++pointer_;
      } else {
        // 9. Otherwise, set url's path to the empty string and set state to
        //    opaque path state.
        url_.opaque_path_ = true;
        state_ = State::opaque_path;
      }
      return true;
    }
    // 3. Otherwise, set buffer to the empty string, state to no scheme state,
    //    and start over (from the first code point in input).
    href().clear();
    state_ = State::no_scheme;
    pointer_ = -1;
    return true;
  }

  bool no_scheme_state(int c) {
    // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
    //    return failure.
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
    // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's
    //    scheme, path and query to base's, url's fragment to the empty string,
    //    and state to fragment state.
    if (base_->opaque_path_ && c == '#') {
      take_scheme_from_base();
      take_path_from_base();
      url_.opaque_path_ = true;
      take_query_from_base();
      set_empty_fragment();
      state_ = State::fragment;
      return true;
    }
    // 3. Otherwise, if base's scheme is not "file", set state to relative
    //    state; 4. otherwise to file state. Decrease pointer by 1.
    state_ = base_->scheme_view() != "file" ? State::relative : State::file;
    --pointer_;
    return true;
  }

  bool special_relative_or_authority_state(int c) {
    // 1. If c is U+002F (/) and remaining starts with U+002F (/), set state to
    //    special authority ignore slashes state and increase pointer by 1.
    if (c == '/' && remaining_starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
      return true;
    }
    // 2. Otherwise, set state to relative state and decrease pointer by 1.
    state_ = State::relative;
    --pointer_;
    return true;
  }

  bool path_or_authority_state(int c) {
    // 1. If c is U+002F (/), set state to authority state.
    if (c == '/') {
      enter_authority_state();
      return true;
    }
    // 2. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::path;
    --pointer_;
    return true;
  }

  bool relative_state(int c) {
    // 2. Set url's scheme to base's scheme.
    take_scheme_from_base();
    // 3. - 4. If c is U+002F (/), or url is special and c is U+005C (\), set
    //    state to relative slash state.
    if (is_slash(c)) {
      state_ = State::relative_slash;
      return true;
    }
    // 5. Otherwise:
    // 1. Set url's username, password, host, port and path to base's, and
    //    url's query to base's query.
    take_authority_from_base();
    take_path_from_base();
    take_query_from_base();
    if (c == '?') {
      // 2. If c is U+003F (?), set url's query to the empty string, and state
      //    to query state.
      set_empty_query();
      state_ = State::query;
    } else if (c == '#') {
      // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
      //    string and state to fragment state.
      set_empty_fragment();
      state_ = State::fragment;
    } else if (c != eof) {
      // 4. Otherwise, if c is not the EOF code point: set url's query to null,
      //    shorten url's path, set state to path state and decrease pointer.
      remove_query();
      shorten_path();
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool relative_slash_state(int c) {
    // 1. If url is special and c is U+002F (/) or U+005C (\), set state to
    //    special authority ignore slashes state.
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c == '/') {
      // 2. Otherwise, if c is U+002F (/), set state to authority state.
      enter_authority_state();
    } else {
      // 3. Otherwise, set url's username, password, host and port to base's,
      //    state to path state, and then, decrease pointer by 1.
      take_authority_from_base();
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool special_authority_slashes_state(int c) {
    // 1. If c is U+002F (/) and remaining starts with U+002F (/), increase
    //    pointer by 1; 2. otherwise decrease it by 1. Either way on to
    //    special authority ignore slashes state.
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    state_ = State::special_authority_ignore_slashes;
    return true;
  }

  bool special_authority_ignore_slashes_state(int c) {
    // 1. If c is neither U+002F (/) nor U+005C (\), set state to authority
    //    state and decrease pointer by 1. 2. Otherwise, skip it.
    if (c != '/' && c != '\\') {
      --pointer_;
      enter_authority_state();
    }
    return true;
  }

  bool authority_state(int c) {
    // 1. If c is U+0040 (@), then:
    if (c == '@') {
      // 2. If atSignSeen is true, prepend "%40" to buffer.
      //    NOTE: the buffer's code points go to the end of the serialization
      //    in order, so "%40" goes there first.
      if (at_sign_seen_) href() += "%40";
      // 3. Set atSignSeen to true.
      at_sign_seen_ = true;
      // 4. For each codePoint in buffer: the first U+003A (:) separates the
      //    password from the username; everything else is percent-encoded
      //    with the userinfo percent-encode set into one of them.
      for (char code_point : buffer()) {
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          url_.username_end_ = href().size();
          href().push_back(':');
          continue;
        }
        append_percent_encoded(href(), static_cast<unsigned char>(code_point), EncodeSet::userinfo);
      }
      // 5. Set buffer to the empty string.
      empty_buffer_after_c();
      return true;
    }
    // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or
    //    U+0023 (#), or url is special and c is U+005C (\), then:
    if (ends_authority(c)) {
      // 1. If atSignSeen is true and buffer is the empty string, host-missing
      //    validation error, return failure.
      if (at_sign_seen_ && buffer().empty()) return false;
      // 2. Decrease pointer by buffer's code point length + 1, set buffer to
      //    the empty string, and set state to host state.
      pointer_ = static_cast<std::ptrdiff_t>(buffer_start_) - 1;
      empty_buffer_after_c();
      state_ = State::host;
      return true;
    }
    // 3. Otherwise, append c to buffer.
    take_run_until(authority_run_ends);
    return true;
  }

  bool host_state(int c) {
    // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
    if (c == ':' && !inside_brackets_) {
      // 1. If buffer is the empty string, host-missing validation error,
      //    return failure.
      if (buffer().empty()) return false;
      // 3. - 5. Let host be the result of host parsing buffer with url is not
      //    special; on failure return failure. Set url's host to host, buffer
      //    to the empty string, and state to port state.
      if (!take_host(buffer())) return false;
      empty_buffer_after_c();
      state_ = State::port;
      return true;
    }
    // 3. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or
    //    U+0023 (#), or url is special and c is U+005C (\), then decrease
    //    pointer by 1, and then:
    if (ends_authority(c)) {
      const std::string_view host = buffer();
      --pointer_;
      // 1. If url is special and buffer is the empty string, host-missing
      //    validation error, return failure.
      if (special_ && host.empty()) return false;
      // 3. - 4. Host parse buffer into url's host, as above, then set state to
      //    path start state.
      if (!take_host(host)) return false;
      state_ = State::path_start;
      return true;
    }
    // 4. Otherwise: brackets hide the colons of an IPv6 address; append c to
    //    buffer.
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    if (c == '[' || c == ']') return true;
    take_run_until(host_run_ends);
    return true;
  }

  bool take_host(std::string_view text) {
    end_userinfo();
    if (!parse_host(text, !special_, href())) return false;
    url_.has_host_ = true;
    url_.host_end_ = url_.path_start_ = href().size();
    return true;
  }

  bool port_state(int c) {
    // 1. If c is an ASCII digit, append c to buffer.
    if (is_digit(c)) {
      take_run(is_digit);
      return true;
    }
    // 2. Otherwise, if c is the EOF code point, U+002F (/), U+003F (?), or
    //    U+0023 (#), or url is special and c is U+005C (\), then:
    if (ends_authority(c)) {
      // 1. If buffer is not the empty string:
      if (!buffer().empty()) {
        // 1. Let port be the mathematical integer value that is represented
        //    by buffer in radix-10 using ASCII digits for digits with values 0
        //    through 9.
        unsigned long port = 0;
        for (char digit : buffer()) {
          port = port * 10 + static_cast<unsigned long>(digit - '0');
          // 2. If port is greater than 2^16 − 1, port-out-of-range
          //    validation error, return failure.
          if (port > 65535) return false;
        }
        // 3. Set url's port to null, if port is url's scheme's default port;
        //    otherwise to port.
        const auto number = static_cast<std::uint16_t>(port);
        if (default_port(url_.scheme_view()) != number) set_port(number);
      }
      // 3. Set state to path start state and decrease pointer by 1.
      state_ = State::path_start;
      --pointer_;
      return true;
    }
    // 3. Otherwise, port-invalid validation error, return failure.
    return false;
  }

  void set_port(std::uint16_t number) {
    url_.port_ = number;
    char digits[5];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    href().push_back(':');
    href().append(digits, written.ptr);
    url_.path_start_ = href().size();
  }

  bool file_state(int c) {
    // 1. Set url's scheme to "file". 2. Set url's host to the empty string.
    href().assign("file:");
    end_scheme_of_file();
    set_empty_host();
    // 3. If c is U+002F (/) or U+005C (\), set state to file slash state.
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
      return true;
    }
    // 4. Otherwise, if base is non-null and base's scheme is "file":
    if (base_ != nullptr && base_->scheme_view() == "file") {
      // 1. Set url's host to base's host, url's path to a clone of base's
      //    path, and url's query to base's query.
      take_authority_from_base();
      take_path_from_base();
      take_query_from_base();
      if (c == '?') {
        // 2. If c is U+003F (?), set url's query to the empty string and
        //    state to query state.
        set_empty_query();
        state_ = State::query;
      } else if (c == '#') {
        // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
        //    string and state to fragment state.
        set_empty_fragment();
        state_ = State::fragment;
      } else if (c != eof) {
        // 4. Otherwise, if c is not the EOF code point:
        // 1. Set url's query to null.
        remove_query();
        // 2. If the code point substring from pointer to the end of input
        //    does not start with a Windows drive letter, shorten url's path.
        //    3. Otherwise, set url's path to « ».
        if (!starts_with_windows_drive_letter(from_pointer())) {
          shorten_path();
        } else {
          href().resize(url_.path_start_);
        }
        // 4. Set state to path state and decrease pointer by 1.
        state_ = State::path;
        --pointer_;
      }
      return true;
    }
    // 5. Otherwise, set state to path state, and decrease pointer by 1.
    state_ = State::path;
    --pointer_;
    return true;
  }

  void end_scheme_of_file() {
    url_.scheme_end_ = 4;
    url_.path_start_ = 5;
    special_ = true;
  }

  bool file_slash_state(int c) {
    // 1. If c is U+002F (/) or U+005C (\), set state to file host state.
    if (c == '/' || c == '\\') {
      empty_buffer_after_c();
      state_ = State::file_host;
      return true;
    }
    // 2. Otherwise:
    // 1. If base is non-null and base's scheme is "file":
    if (base_ != nullptr && base_->scheme_view() == "file") {
      // 1. Set url's host to base's host.
      take_authority_from_base();
      // 2. If the code point substring from pointer to the end of input does
      //    not start with a Windows drive letter and base's path[0] is a
      //    normalized Windows drive letter, then append base's path[0] to
      //    url's path.
      const std::string_view base_drive = first_path_segment(base_->path_view());
      if (!starts_with_windows_drive_letter(from_pointer()) &&
          is_normalized_windows_drive_letter(base_drive)) {
        href().push_back('/');
        href().append(base_drive);
      }
    }
    // 2. Set state to path state, and decrease pointer by 1.
    state_ = State::path;
    --pointer_;
    return true;
  }

  bool file_host_state(int c) {
    // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or
    //    U+0023 (#), then decrease pointer by 1 and then:
    if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
      const std::string_view host = buffer();
      --pointer_;
      if (is_windows_drive_letter(host)) {
        // 1. If buffer is a Windows drive letter, file-invalid-Windows-drive-
        //    letter-host validation error, set state to path state.
        //    NOTE: buffer is kept, for the path state to take as its first
        //    segment.
        open_segment();
        href().append(host);
        state_ = State::path;
      } else if (host.empty()) {
        // 2. Otherwise, if buffer is the empty string, set url's host to the
        //    empty string and state to path start state.
        set_empty_host();
        state_ = State::path_start;
      } else {
        // 3. Otherwise: host parse buffer with url is not special; on failure
        //    return failure. A host of "localhost" becomes the empty string.
        set_empty_host();
        if (!parse_host(host, !special_, href())) return false;
        if (href_from(url_.host_start_) == "localhost") href().resize(url_.host_start_);
        url_.host_end_ = url_.path_start_ = href().size();
        // 5. Set buffer to the empty string and state to path start state.
        state_ = State::path_start;
      }
      return true;
    }
    // 2. Otherwise, append c to buffer.
    return true;
  }

  bool path_start_state(int c) {
    // 1. If url is special, set state to path state; if c is neither U+002F
    //    (/) nor U+005C (\), decrease pointer by 1.
    if (special_) {
      state_ = State::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      // 2. Otherwise, if c is U+003F (?), set url's query to the empty string
      //    and state to query state.
      set_empty_query();
      state_ = State::query;
    } else if (c == '#') {
      // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
      //    string and state to fragment state.
      set_empty_fragment();
      state_ = State::fragment;
    } else if (c != eof) {
      // 4. Otherwise, if c is not the EOF code point: set state to path state
      //    and if c is not U+002F (/), decrease pointer by 1.
      state_ = State::path;
      if (c != '/') --pointer_;
    }
    return true;
  }

  bool path_state(int c) {
    // 1. If one of the following is true: c is the EOF code point or U+002F
    //    (/); url is special and c is U+005C (\); c is U+003F (?) or U+0023
    //    (#); then:
    if (c == eof || is_slash(c) || c == '?' || c == '#') {
      const bool slash_follows = is_slash(c);
      const std::string_view segment = open_segment();
      const std::size_t segment_start = segment_start_;
      segment_start_ = Url::none;
      if (is_double_dot_segment(segment)) {
        // 2. If buffer is a double-dot URL path segment, shorten url's path;
        //    and if c is not a slash, append the empty string to url's path.
        href().resize(segment_start);
        shorten_path();
        if (!slash_follows) href().push_back('/');
      } else if (is_single_dot_segment(segment)) {
        // 3. Otherwise, if buffer is a single-dot URL path segment and if c is
        //    not a slash, append the empty string to url's path.
        href().resize(segment_start);
        if (!slash_follows) href().push_back('/');
      } else if (url_.scheme_view() == "file" && segment_start == url_.path_start_ &&
                 is_windows_drive_letter(segment)) {
        // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
        // 1. If url's scheme is "file", url's path is empty, and buffer is a
        //    Windows drive letter, then replace the second code point in
        //    buffer with U+003A (:).
        // 2. Append buffer to url's path: it is there already.
        href()[segment_start + 2] = ':';
      }
      // 5. Set buffer to the empty string.
      if (c == '?') {
        // 6. If c is U+003F (?), set url's query to the empty string and
        //    state to query state.
        set_empty_query();
        state_ = State::query;
      } else if (c == '#') {
        // 7. If c is U+0023 (#), set url's fragment to the empty string and
        //    state to fragment state.
        set_empty_fragment();
        state_ = State::fragment;
      }
      return true;
    }
    // 2. Otherwise, UTF-8 percent-encode c using the path percent-encode set
    //    and append the result to buffer.
    open_segment();
    append_percent_encoded(href(), take_run_until(path_run_ends), EncodeSet::path);
    return true;
  }

  bool opaque_path_state(int c) {
    if (c == '?') {
      // 1. If c is U+003F (?), set url's query to the empty string and state
      //    to query state.
      set_empty_query();
      state_ = State::query;
    } else if (c == '#') {
      // 2. Otherwise, if c is U+0023 (#), set url's fragment to the empty
      //    string and state to fragment state.
      set_empty_fragment();
      state_ = State::fragment;
    } else if (c == ' ') {
      // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F
      //    (?) or U+0023 (#), append "%20" to url's path; otherwise append
      //    U+0020 SPACE.
      if (remaining_starts_with('?') || remaining_starts_with('#')) {
        href() += "%20";
      } else {
        href().push_back(' ');
      }
    } else if (c != eof) {
      // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c
      //    using the C0 control percent-encode set and append the result to
      //    url's path.
      append_percent_encoded(href(), static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return true;
  }

  bool query_state(int c) {
    // 2. If c is U+0023 (#) or the EOF code point, the query is complete;
    //    3. otherwise c is appended to buffer.
    //    NOTE: with UTF-8 the only encoding, percent-encoding the buffer at
    //    the end is percent-encoding each code point as it comes, straight
    //    into url's query.
    if (c == '#') {
      set_empty_fragment();
      state_ = State::fragment;
    } else if (c != eof) {
      append_percent_encoded(href(), take_run([](int next) { return next != '#'; }),
                             special_ ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
  }

  bool fragment_state(int c) {
    // 1. If c is not the EOF code point, UTF-8 percent-encode c using the
    //    fragment percent-encode set and append the result to url's fragment.
    if (c != eof) {
      append_percent_encoded(href(), take_run([](int) { return true; }), EncodeSet::fragment);
    }
    return true;
  }

  std::string storage_;
  std::string_view input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  State state_ = State::scheme_start;
  std::size_t buffer_start_ = 0;
  std::size_t segment_start_ = Url::none;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

std::optional<Url> parse(std::string_view input, const Url* base) {
  return Parser(input, base).run();
}

}  // namespace talvane::url
