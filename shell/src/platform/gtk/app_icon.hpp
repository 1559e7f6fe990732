#pragma once

#include "platform/gtk/gtk_handles.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace chronavel::shell::gtk {

// The application's window icon, decoded from the PNG compiled into the program.
GObjectPtr<GdkPixbuf> load_app_icon();

}  // namespace chronavel::shell::gtk
