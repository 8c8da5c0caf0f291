#pragma once

// The names a download may be saved under. A download never replaces a file
// the user has: the first of these names that is free is taken, as browsers
// do ("report.txt", then "report (1).txt", "report (2).txt", ...).

#include <cstddef>
#include <string>
#include <string_view>

namespace talvane::shell {

// `suggested` as one plain file name: its last path part, without control
// characters; "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

// `name` with " (number)" before its extension; `name` itself for 0. A
// leading dot does not start an extension (".profile" -> ".profile (1)").
// A result longer than `limit` bytes has its stem cut at a UTF-8 character
// boundary, leaving room for the extension and the number (" (999)" at
// least, so that the first thousand copies of a long name share one stem);
// an extension that leaves no stem counts as part of the stem.
std::string numbered_file_name(std::string_view name, int number, std::size_t limit);

}  // namespace talvane::shell
