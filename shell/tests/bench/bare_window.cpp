// The benchmark's yardstick: the plainest WebKitGTK window that shows the same compiled-in
// pages from the same kind of custom scheme, with nothing of the shell around it.

#include "core/embedded_pages.hpp"
#include "core/page_table.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <iostream>

using chronavel::shell::decode_page;
using chronavel::shell::embedded_pages;
using chronavel::shell::PageTable;

namespace {

// Built once, on the first call, from the compiled-in pages, then shared by every request that
// serve answers.
PageTable& pages() {
  static PageTable table(embedded_pages());
  return table;
}

// Answers each app: request: it looks up the page for the request path, decodes its stored body
// and hands WebKit a memory stream over a fresh copy of it.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto* page = pages().resolve(webkit_uri_scheme_request_get_path(request));
  auto body = decode_page(*page);
  std::size_t size = body->size();
  // One byte more than the body, so an empty page still gets a real buffer instead of the null
  // that g_malloc(0) returns; the stream frees it with g_free.
  auto* data = static_cast<std::uint8_t*>(g_malloc(size + 1));
  std::copy(body->begin(), body->end(), data);
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  // The temporary std::string gives the MIME type a terminating null and lives until this call
  // returns.
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   std::string(page->mime_type).c_str());
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 812);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Prints wall-clock milliseconds since the epoch when a load finishes, so a harness can compare
  // it with the time it started the process; every other load event is ignored.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch());
                     std::cout << "load-finished " << now.count() << std::endl;
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
