/*
 * Serves the compiled-in pages to WebKit under the shell's own URI scheme. attach registers serve
 * as the scheme handler, with the server as its data. Each request is checked against the page
 * address, resolved in the context's page table and decoded. The bytes then go back as a 200
 * response with the content type, nosniff and no-cache headers, plus the context's content
 * security policy on HTML pages. Unknown hosts and unreadable pages finish with a GIO error
 * instead.
 */
#include "platform/gtk/page_server.hpp"

#include "core/app_identity.hpp"
#include "core/bridge_gate.hpp"
#include "platform/gtk/gtk_handles.hpp"

#include <memory>
#include <string>
#include <vector>

namespace chronavel::shell::gtk {

// No destroy notify is given, so the server must stay alive as long as the web context can call
// it.
void PageServer::attach(WebKitWebContext* web_context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<PageServer*>(self)->serve(request); },
      this, nullptr);
}

void PageServer::serve(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is checked as an empty string, so it fails the address check rather than being
  // dereferenced.
  if (!is_page_address(uri != nullptr ? uri : "")) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // A path with no entry and a page that fails to decode both end in the same "cannot be read"
  // error.
  const PageEntry* page = context_.pages.resolve(webkit_uri_scheme_request_get_path(request));
  auto body = page != nullptr ? decode_page(*page) : std::nullopt;
  if (!body) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The page cannot be read"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The stream owns the decoded bytes until WebKit has read them.
  std::size_t size = body->size();
  // The vector moves to the heap; its data pointer is taken before release, and the free function
  // deletes the vector once the GBytes is released.
  auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(*body));
  const std::uint8_t* data = owned->data();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      data, size,
      +[](gpointer v) {
        std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(v));
      },
      owned.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  std::string mime(page->mime_type);
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // Only documents ending in .html get the policy; scripts and other assets do not.
  if (page->path.ends_with(".html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", context_.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace chronavel::shell::gtk
