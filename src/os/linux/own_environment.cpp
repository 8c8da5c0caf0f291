#include "os/linux/own_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace talvane::os {
namespace {

std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

bool names_own_variable(std::string_view entry) {
  return std::any_of(own_names().begin(), own_names().end(), [entry](const std::string& name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  });
}

}  // namespace

void set_for_this_process_only(const char* name, const char* value) {
  if (setenv(name, value, 1) == 0) own_names().emplace_back(name);
}

const std::vector<std::string>& variables_for_this_process_only() { return own_names(); }

std::vector<char*> environment_for_programs_started() {
  std::vector<char*> entries;
  for (char** entry = environ; *entry; ++entry)
    if (!names_own_variable(*entry)) entries.push_back(*entry);
  entries.push_back(nullptr);
  return entries;
}

}  // namespace talvane::os
