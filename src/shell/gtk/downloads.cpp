#include "shell/gtk/downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "shell/download_name.h"

namespace talvane::shell::gtk {
namespace {

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

// The path of the first free name for `suggested` in `folder`, created
// there empty; nothing when none could be created.
std::optional<std::string> reserve_free_name(const std::string& folder,
                                             const std::string& suggested) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return std::nullopt;
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return std::nullopt;
  const std::string name = download_file_name(suggested);
  std::optional<std::string> reserved;
  for (int number = 0; number <= max_download_number && !reserved; ++number) {
    const std::string candidate = numbered_file_name(name, number);
    const int file = openat(directory, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file >= 0) {
      close(file);
      reserved = folder + "/" + candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  close(directory);
  return reserved;
}

// The engine writes to the name it was given, which exists because it was
// reserved: it may replace that file, and only that one. A download that
// fails or is cancelled once it has its name, the application's end among
// them, has the engine remove that file.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  const auto reserved = reserve_free_name(download_folder(), suggested ? suggested : "");
  if (!reserved) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(reserved->c_str(), nullptr, nullptr);
  if (!uri) {
    g_unlink(reserved->c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_beside_existing_files(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace talvane::shell::gtk
