#pragma once

// Which downloads a page may start, and what the user is told of each.

#include <string>

namespace talvane::shell {

// One view's downloads: a button or key press on the view allows the next
// one, and each page the view loads may start one more by itself; every
// other download is refused, as a page that writes file after file was
// asked for none of them.
class DownloadAllowance {
 public:
  void user_pressed() { armed_ = true; }
  // A new page: what the last one was allowed goes with it.
  void page_committed() {
    armed_ = false;
    unasked_left_ = true;
  }
  // Whether a download starting now is allowed; it uses up what allowed it.
  bool allow();

 private:
  bool armed_ = false;
  bool unasked_left_ = false;
};

// A desktop notification's texts.
struct DownloadNotice {
  std::string summary;
  std::string body;
};

DownloadNotice saved_notice(const std::string& file, const std::string& folder);
DownloadNotice refused_notice(const std::string& file, const std::string& folder);
DownloadNotice failed_notice(const std::string& file, const std::string& folder,
                             const std::string& reason);

}  // namespace talvane::shell
