/*
 * Answers the System interface's questions from /proc, the environment and the file system. Each
 * call looks again and caches nothing, and a failed lookup gives nothing or false. Environment
 * text must pass the UTF-8 check here, while environment paths skip it, because a POSIX file name
 * need not be valid UTF-8.
 */
#include "os/system.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace talvane::os {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The range allowed for the second byte, which some lead bytes narrow below. ED A0 80 would
    // encode the surrogate U+D800: lead ED lowers the upper bound to 9F, so A0 is refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 with a second byte under 90 would be an overlong form, and F4 with one over 8F would
      // pass U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must come before the reads below: a text ending in E2 82 has 2 bytes left where 3 are
    // needed.
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return false;
    }
    i += length;
  }
  return true;
}

class PosixSystem final : public System {
 public:
  std::optional<std::filesystem::path> executable_path() const override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
  }

  std::optional<std::string> environment_text(const char* name) const override {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::filesystem::path> environment_path(const char* name) const override {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(value);
  }

  std::filesystem::path temp_folder() const override {
    const char* value = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset, as an empty path names no folder.
    if (value && *value) return value;
    return "/tmp";
  }

  bool is_regular_file(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  bool is_directory(const std::filesystem::path& path) const override {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  }
};

}  // namespace

// Never destroyed: the detached start-up thread may still use it while the
// process ends.
const System& this_system() {
  static const PosixSystem* const system = new PosixSystem;
  return *system;
}

std::filesystem::path executable_name(const std::string& stem) { return stem; }

std::filesystem::path venv_interpreter(const std::filesystem::path& venv) {
  return venv / "bin" / "python";
}

}  // namespace talvane::os
