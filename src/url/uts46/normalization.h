#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane::url::uts46 {

std::uint8_t combining_class(char32_t code_point);

// Unicode Normalization Form C.
std::u32string to_nfc(std::u32string_view text);

}  // namespace talvane::url::uts46
