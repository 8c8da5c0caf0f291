#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url::uts46 {

// UTS #46 ToASCII of a UTF-8 domain, with CheckHyphens false, CheckBidi
// true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing
// false and VerifyDnsLength false; nothing when the domain is not valid
// under them. Needs no library: its tables are generated with the build.
std::optional<std::string> to_ascii(std::string_view domain);

}  // namespace talvane::url::uts46
