#include "shell/gtk/printing.h"

#include <gtk/gtkunixprint.h>

namespace talvane::shell::gtk {
namespace {

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* operation = WEBKIT_PRINT_OPERATION(data);
  if (response == GTK_RESPONSE_OK) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(chooser))
      gtk_print_settings_set_printer(settings, gtk_printer_get_name(printer));
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(chooser));
    g_object_unref(settings);
    webkit_print_operation_print(operation);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_print_dialog(GtkWidget* window, WebKitPrintOperation* operation) {
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, GTK_WINDOW(window));
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser, static_cast<GtkPrintCapabilities>(
                   GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES |
                   GTK_PRINT_CAPABILITY_COLLATE | GTK_PRINT_CAPABILITY_REVERSE |
                   GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PDF |
                   GTK_PRINT_CAPABILITY_GENERATE_PS | GTK_PRINT_CAPABILITY_NUMBER_UP));
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation))
    gtk_print_unix_dialog_set_settings(chooser, settings);
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation))
    gtk_print_unix_dialog_set_page_setup(chooser, setup);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), g_object_ref(operation),
                        +[](gpointer data, GClosure*) { g_object_unref(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace talvane::shell::gtk
