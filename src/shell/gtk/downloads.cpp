#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/download_name.h"
#include "shell/download_policy.h"
#include "shell/gtk/desktop_notification.h"
#include "shell/gtk/download_files.h"

namespace talvane::shell::gtk {
namespace {

constexpr const char* allowance_key = "talvane-download-allowance";
constexpr const char* download_key = "talvane-download";

// What every download of one web context shares.
struct Downloads {
  std::string identifier;
  Result<std::unique_ptr<UnfinishedDownloads>> unfinished;
};

// One download of the engine's, from its start.
struct Download {
  std::shared_ptr<Downloads> shared;
  std::string name;
  std::string folder;
  std::string unfinished_path;
  bool failed = false;
};

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

void announce(const Downloads& downloads, const DownloadNotice& notice) {
  const char* application = g_get_application_name();
  notify_desktop(application ? application : "", downloads.identifier, notice.summary,
                 notice.body);
}

bool allowed_by_its_view(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* allowance =
      view ? static_cast<DownloadAllowance*>(g_object_get_data(G_OBJECT(view), allowance_key))
           : nullptr;
  return allowance && allowance->allow();
}

Result<std::string> file_address(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    Error failure{error->message};
    g_error_free(error);
    return failure;
  }
  std::string address = uri;
  g_free(uri);
  return address;
}

gboolean give_up(WebKitDownload* download, Download& state, const DownloadNotice& notice) {
  state.failed = true;
  webkit_download_cancel(download);
  announce(*state.shared, notice);
  return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  state.name = download_file_name(suggested ? suggested : "");
  state.folder = download_folder();
  const Downloads& shared = *state.shared;
  if (!allowed_by_its_view(download))
    return give_up(download, state, refused_notice(state.name, state.folder));
  if (!shared.unfinished)
    return give_up(download, state,
                   failed_notice(state.name, state.folder, shared.unfinished.error().message));
  state.unfinished_path = (*shared.unfinished)->new_path();
  const auto address = file_address(state.unfinished_path);
  if (!address)
    return give_up(download, state,
                   failed_notice(state.name, state.folder, address.error().message));
  webkit_download_set_destination(download, address->c_str());
  return TRUE;
}

// The name a download that failed before it was given one would have had.
std::string suggested_name(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* suggested = response ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  return download_file_name(suggested ? suggested : "");
}

// A download cancelled is one this code refused, or one the application's
// end cut short; the user hears of neither here.
void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  if (std::exchange(state.failed, true)) return;
  if (!state.unfinished_path.empty()) g_unlink(state.unfinished_path.c_str());
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  if (state.name.empty()) {
    state.name = suggested_name(download);
    state.folder = download_folder();
  }
  announce(*state.shared, failed_notice(state.name, state.folder, error->message));
}

void on_finished(WebKitDownload*, gpointer data) {
  auto& state = *static_cast<Download*>(data);
  if (state.failed || state.unfinished_path.empty()) return;
  const auto moved = move_into_place(state.unfinished_path, state.folder, state.name);
  if (!moved) {
    g_unlink(state.unfinished_path.c_str());
    announce(*state.shared, failed_notice(state.name, state.folder, moved.error().message));
    return;
  }
  gchar* saved_as = g_path_get_basename(moved->c_str());
  announce(*state.shared, saved_notice(saved_as, state.folder));
  g_free(saved_as);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* state = new Download;
  state->shared = *static_cast<std::shared_ptr<Downloads>*>(data);
  g_object_set_data_full(G_OBJECT(download), download_key, state,
                         [](gpointer owned) { delete static_cast<Download*>(owned); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

gboolean on_press(GtkWidget* view, GdkEvent*, gpointer) {
  static_cast<DownloadAllowance*>(g_object_get_data(G_OBJECT(view), allowance_key))
      ->user_pressed();
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED)
    static_cast<DownloadAllowance*>(g_object_get_data(G_OBJECT(view), allowance_key))
        ->page_committed();
}

}  // namespace

void save_downloads_beside_existing_files(WebKitWebContext* context,
                                          const std::string& identifier) {
  gchar* parent = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "downloads", nullptr);
  auto* downloads = new std::shared_ptr<Downloads>(
      new Downloads{identifier, UnfinishedDownloads::create(parent)});
  g_free(parent);
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), downloads,
      [](gpointer owned, GClosure*) { delete static_cast<std::shared_ptr<Downloads>*>(owned); },
      GConnectFlags{});
}

void watch_download_requests(WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(view), allowance_key, new DownloadAllowance,
                         [](gpointer allowance) { delete static_cast<DownloadAllowance*>(allowance); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace talvane::shell::gtk
