#pragma once

#include "platform/gtk/gtk_handles.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace chronavel::shell::gtk {

// Where the pages' own data (cookies, local storage) and WebKit's caches live.
struct WebDataFolders {
  std::string data;
  std::string cache;
};

// The one web context of both windows: persistent data in the shell's folders, the pages'
// scheme marked secure, and notifications granted to the pages' origin alone.
GObjectPtr<WebKitWebContext> create_web_context(const WebDataFolders& folders, bool automation);

// A WebDriver client that starts a session drives the view `view_of(data)` answers.
void hand_automation_sessions_to(WebKitWebContext* context, WebKitWebView* (*view_of)(gpointer),
                                 gpointer data);

}  // namespace chronavel::shell::gtk
