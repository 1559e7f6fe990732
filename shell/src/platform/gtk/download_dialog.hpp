#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace chronavel::shell::gtk {

// Files the pages offer as downloads (exports, reports) are saved where the user chooses, under
// the name the page gave them, instead of silently landing in the downloads folder.
void ask_where_to_save_downloads(WebKitWebContext* context, std::function<GtkWindow*()> parent_window);

}  // namespace chronavel::shell::gtk
