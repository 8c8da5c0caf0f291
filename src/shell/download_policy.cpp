#include "shell/download_policy.h"

#include <utility>

namespace talvane::shell {

bool DownloadAllowance::allow() {
  return std::exchange(armed_, false) || std::exchange(unasked_left_, false);
}

DownloadNotice saved_notice(const std::string& file, const std::string& folder) {
  return {"Download saved", file + " was saved in " + folder + "."};
}

DownloadNotice refused_notice(const std::string& file, const std::string& folder) {
  return {"Download refused", file + " was not saved in " + folder +
                                  ": the page started it without a click or key press."};
}

DownloadNotice failed_notice(const std::string& file, const std::string& folder,
                             const std::string& reason) {
  return {"Download failed", file + " could not be saved in " + folder + ": " + reason};
}

}  // namespace talvane::shell
