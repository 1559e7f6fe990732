/*
 * Decodes the PNG bytes linked into the program, which lie between chronavel_icon_png and
 * chronavel_icon_png_end, into a GdkPixbuf for the window icon.
 */
#include "platform/gtk/app_icon.hpp"

#include <gio/gio.h>

#include <cstdint>

extern "C" const std::uint8_t chronavel_icon_png[];
extern "C" const std::uint8_t chronavel_icon_png_end[];

namespace chronavel::shell::gtk {

GObjectPtr<GdkPixbuf> load_app_icon() {
  // The byte count is the distance between the two symbols. A null destroy function leaves the
  // static bytes unfreed. Decode errors are discarded, so a failed decode gives an empty pointer.
  auto size = static_cast<gssize>(chronavel_icon_png_end - chronavel_icon_png);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(chronavel_icon_png, size, nullptr));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
}

}  // namespace chronavel::shell::gtk
