/*
 * Creates the single WebKit context shared by the windows and links WebDriver sessions to a view.
 * create_web_context stores website data and the cache under the given folders and keeps cookies
 * in SQLite. It marks the page scheme as secure and CORS-enabled and grants notifications to the
 * page origin up front. hand_automation_sessions_to connects to session starts, names the
 * application on each session and answers each new view request with the callback's view.
 */
#include "platform/gtk/web_context.hpp"

#include "core/app_identity.hpp"

namespace chronavel::shell::gtk {

GObjectPtr<WebKitWebContext> create_web_context(const WebDataFolders& folders, bool automation) {
  // Local storage and cookies survive a restart: the pages keep preferences and the active
  // workspace there. WebKit keeps cookies in memory unless told where to store them.
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders.data.c_str(),
                   "base-cache-directory", folders.cache.c_str(), nullptr)));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // For example, a data folder of /d gives /d/cookies.sqlite.
  std::string cookies = folders.data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // WebDriver can attach only when automation is on; the same flag made main allow several
  // instances.
  if (automation) webkit_web_context_set_automation_allowed(context.get(), TRUE);

  std::string scheme(kPageScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Registered once here, so every view made from this context treats the page scheme the same
  // way.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Reminders need desktop notifications; the compiled-in pages may always show them.
  WebKitSecurityOrigin* page_origin = webkit_security_origin_new_for_uri(std::string(kPageOrigin).c_str());
  // The list only carries the origin into the call and is freed right after, together with this
  // function's reference to the origin.
  GList* allowed = g_list_append(nullptr, page_origin);
  webkit_web_context_initialize_notification_permissions(context.get(), allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(page_origin);
  return context;
}

namespace {
// The callback and its data, kept together so the per-session handler can reach them through one
// pointer.
struct AutomationTarget {
  WebKitWebView* (*view_of)(gpointer);
  gpointer data;
};
}  // namespace

void hand_automation_sessions_to(WebKitWebContext* context, WebKitWebView* (*view_of)(gpointer),
                                 gpointer data) {
  // Freed by the destroy notify given below, which runs when the signal handler is disconnected or
  // the context is finalized.
  auto* target = new AutomationTarget{view_of, data};
  g_signal_connect_data(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer target_ptr) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(kAppIdentity.product_name).c_str());
        webkit_application_info_set_version(info, 0, 1, 7);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // Every session gets its own handler, but all of them share the one target without a
        // destroy notify of their own.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer t) -> WebKitWebView* {
                           auto* at = static_cast<AutomationTarget*>(t);
                           return at->view_of(at->data);
                         }),
                         target_ptr);
      }),
      target, +[](gpointer t, GClosure*) { delete static_cast<AutomationTarget*>(t); }, GConnectFlags{});
}

}  // namespace chronavel::shell::gtk
