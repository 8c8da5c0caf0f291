#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvane::url {

// UTS #46 ToASCII of a UTF-8 domain with the options the URL Standard's
// "domain to ASCII" sets when beStrict is false: CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false,
// Transitional_Processing false, VerifyDnsLength false. Nothing when the
// domain is not valid under them. One implementation per platform.
std::optional<std::string> unicode_to_ascii(std::string_view domain);

}  // namespace talvane::url
