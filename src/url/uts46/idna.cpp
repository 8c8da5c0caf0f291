/*
 * Hands the domain to the UTS #46 conversion and returns its result unchanged.
 */
#include "url/idna.h"

#include "url/uts46/uts46.h"

namespace talvane::url {

std::optional<std::string> unicode_to_ascii(std::string_view domain) { return uts46::to_ascii(domain); }

}  // namespace talvane::url
