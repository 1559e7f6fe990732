// Building the windows of the window table, each with its web view, and what they do on their
// own: links, permissions, loads and closing.
#include "platform/gtk/gtk_windows.hpp"

#include "core/app_identity.hpp"
#include "core/link_rule.hpp"
#include "platform/gtk/app_icon.hpp"

#include <algorithm>

namespace chronavel::shell::gtk {
namespace {

GObjectPtr<WebKitSettings> without_compositing() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Each call returns a new settings object, so every view gets its own copy.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

GtkWindows::GtkWindows(const AppContext& context, const WebDataFolders& folders,
                       std::string bridge_script_template, std::string init_json_without_label,
                       WindowCallbacks callbacks)
    : context_(context),
      bridge_template_(std::move(bridge_script_template)),
      init_json_(std::move(init_json_without_label)),
      callbacks_(std::move(callbacks)),
      gate_(BridgeGate::new_secret()),
      pages_(context),
      web_context_(create_web_context(folders, context.config.automation)) {
  // Done in the constructor, so it happens before any window created later starts a load.
  pages_.attach(web_context_.get());
  if (context_.config.automation) {
    // A WebDriver client drives the windows of the table: it gets the main view.
    hand_automation_sessions_to(
        web_context_.get(), +[](gpointer self) { return static_cast<GtkWindows*>(self)->view("main"); },
        this);
  }
  icon_ = load_app_icon();
  // Every window created later uses this as its default icon.
  if (icon_) gtk_window_set_default_icon(icon_.get());
}

GtkWindows::~GtkWindows() {
  // Set first so that load_changed_cb and on_destroyed return early, and no callbacks fire during
  // teardown.
  shutting_down_ = true;
  for (auto& entry : entries_) {
    // Detached first, so the bridge refuses any message that arrives while windows are torn down.
    entry->bridge->set_handler(nullptr);
    if (entry->window != nullptr) {
      // Disconnects the window signals that were given this entry, so destroying the window below
      // does not reach on_destroyed.
      g_signal_handlers_disconnect_by_data(entry->window, entry.get());
      gtk_widget_destroy(entry->window);
      entry->window = nullptr;
    }
    entry->bridge->attach_view(nullptr);
  }
}

void GtkWindows::set_command_handler(CommandHandler* handler) {
  // Stored for windows created later, and passed to every existing bridge.
  handler_ = handler;
  for (auto& entry : entries_) entry->bridge->set_handler(handler);
}

void GtkWindows::dispatch(std::string_view window_label, const boost::json::value& message) {
  // An unknown label or a closed window drops the message.
  if (Entry* entry = find(window_label)) entry->bridge->dispatch(message);
}

void GtkWindows::create_all() {
  WebKitWebView* first = nullptr;
  for (const auto& config : context_.windows) {
    // The first window's view becomes the related view for every later window, so only it is built
    // on web_context_ directly. For example, with main then widget, the widget shares main's web
    // process.
    create_window(config, first);
    if (first == nullptr) first = entries_.back()->view;
  }
}

void GtkWindows::create_window(const WindowConfig& config, WebKitWebView* related) {
  // entries_ holds unique_ptrs, so the Entry address used as signal data stays the same as the
  // vector grows.
  auto entry = std::make_unique<Entry>();
  entry->owner = this;
  // Points into context_.windows, which must outlive this object.
  entry->config = &config;

  // Each window gets its own script, built with its label and the gate's secret.
  entry->bridge = std::make_unique<BridgeChannel>(
      std::string(config.label), gate_,
      bridge_script_for(bridge_template_, init_json_, config.label, gate_.secret()));
  // handler_ may still be null here; the window then refuses messages until set_command_handler is
  // called.
  entry->bridge->set_handler(handler_);
  WebKitUserContentManager* content = entry->bridge->content();

  // The widget's view shares the main view's web process: one process less in memory.
  GtkWidget* view_widget = nullptr;
  if (related != nullptr) {
    // Automation, when on, carries over from the related view.
    // A small transparent window gains nothing from GPU compositing, and its layers cost memory.
    GObjectPtr<WebKitSettings> settings = without_compositing();
    view_widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                content, "settings", settings.get(), nullptr));
  } else {
    // Layer compositing costs more than it saves for these pages: without a GPU (software GL) each
    // once-a-second update of a running timer took four times the CPU with it.
    GObjectPtr<WebKitSettings> settings = without_compositing();
    view_widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content, "settings",
        settings.get(), "is-controlled-by-automation", context_.config.automation ? TRUE : FALSE, nullptr));
  }
  entry->view = WEBKIT_WEB_VIEW(view_widget);
  entry->bridge->attach_view(entry->view);
  // permission_cb needs no entry, because it looks only at the view's current URI.
  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(&GtkWindows::decide_policy_cb), entry.get());
  g_signal_connect(view_widget, "permission-request", G_CALLBACK(&GtkWindows::permission_cb), nullptr);
  g_signal_connect(view_widget, "load-changed", G_CALLBACK(&GtkWindows::load_changed_cb), entry.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, std::string(config.title).c_str());
  gtk_window_set_default_size(w, config.size.width, config.size.height);
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = config.min_size->width;
    hints.min_height = config.min_size->height;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A window that cannot be resized takes its size from its request, not the default size.
  if (!config.resizable) gtk_widget_set_size_request(window, config.size.width, config.size.height);
  // The configured position can be overridden later by restore_geometry.
  if (config.position) gtk_window_move(w, config.position->x, config.position->y);
  gtk_window_set_decorated(w, config.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w, config.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(w, config.closable ? TRUE : FALSE);
  gtk_window_set_keep_above(w, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar ? TRUE : FALSE);
  // skip_taskbar also keeps the window out of the pager.
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(w, config.focus ? TRUE : FALSE);
  gtk_window_set_focus_on_map(w, config.focus ? TRUE : FALSE);
  GdkScreen* screen = gtk_widget_get_screen(window);
  // Real transparency needs a compositor: an RGBA visual, app-paintable drawing and a clear page
  // background let the desktop show through.
  if (config.transparent && gdk_screen_is_composited(screen) != FALSE) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry->view, &clear);
  } else if (config.transparent) {
    // Without a compositor transparent pixels come out black: draw the theme's window colour.
    GdkRGBA solid{0.96, 0.96, 0.97, 1};
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA themed{};
    // Uses the theme colour if it is defined. Alpha is forced to 1 so the background is never
    // see-through.
    if (gtk_style_context_lookup_color(style, "theme_bg_color", &themed) != FALSE) solid = themed;
    solid.alpha = 1;
    webkit_web_view_set_background_color(entry->view, &solid);
  }
  // Transparent windows, and any window when no icon was loaded, get no placeholder.
  // entry->placeholder then stays null, and load_changed_cb leaves it alone.
  if (config.transparent || !icon_) {
    gtk_container_add(GTK_CONTAINER(window), view_widget);
  } else {
    // The web process takes a while to draw its first frame: meanwhile the window shows the
    // program's icon instead of a blank rectangle. (A stack, not an overlay: a web view under an
    // overlay stops repainting.)
    GtkWidget* stack = gtk_stack_new();
    GObjectPtr<GdkPixbuf> mark(gdk_pixbuf_scale_simple(icon_.get(), 96, 96, GDK_INTERP_BILINEAR));
    entry->placeholder = gtk_image_new_from_pixbuf(mark.get());
    gtk_widget_show(entry->placeholder);
    gtk_widget_show(view_widget);
    gtk_stack_add_named(GTK_STACK(stack), entry->placeholder, "placeholder");
    gtk_stack_add_named(GTK_STACK(stack), view_widget, "page");
    gtk_stack_set_visible_child(GTK_STACK(stack), entry->placeholder);
    gtk_container_add(GTK_CONTAINER(window), stack);
    gtk_widget_show(stack);
  }
  // Shown in both layouts; in the stack layout it is already visible, so this has no further
  // effect.
  gtk_widget_show(view_widget);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindows::destroy_cb), entry.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkWindows::delete_cb), entry.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindows::configure_cb), entry.get());
  // Applied before the window is shown, so it first appears at the remembered place.
  restore_geometry(*entry);
  // Starting hidden applies only to the window labelled "main".
  bool start_hidden = config.label == "main" && context_.config.start_hidden;
  if (config.visible && !start_hidden) {
    gtk_widget_show(window);
  } else {
    gtk_widget_realize(window);  // exists for the window system from start-up, unmapped
  }

  // Every window starts at kPageOrigin followed by its configured start path.
  std::string uri = std::string(kPageOrigin) + start_path(config);
  webkit_web_view_load_uri(entry->view, uri.c_str());
  // Pushed last, because create_all reads entries_.back() right after this returns.
  entries_.push_back(std::move(entry));
}

GtkWindows::Entry* GtkWindows::find(std::string_view label) const {
  for (const auto& entry : entries_) {
    // Entries whose window is gone are skipped, so a closed window's label finds nothing although
    // its Entry stays in entries_. The first live match wins.
    if (entry->config->label == label && entry->window != nullptr) return entry.get();
  }
  return nullptr;
}

GtkWindow* GtkWindows::window(std::string_view label) const {
  Entry* entry = find(label);
  return entry != nullptr ? GTK_WINDOW(entry->window) : nullptr;
}

WebKitWebView* GtkWindows::view(std::string_view label) const {
  Entry* entry = find(label);
  return entry != nullptr ? entry->view : nullptr;
}

// --- links, permissions, loading -----------------------------------------------------------------

gboolean GtkWindows::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer entry) {
  // TRUE means this code has decided; FALSE leaves the decision to WebKit's default.
  return static_cast<Entry*>(entry)->owner->on_decide_policy(decision, type) ? TRUE : FALSE;
}

bool GtkWindows::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Response decisions, such as whether to show or download a resource, are left to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Only link clicks can be sent to the default handler. Scripted navigations, form submissions
  // and reloads stay in the view.
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Button 1 is the primary button. Meta and Super both count as meta.
  LinkClick click{
      .primary_button = webkit_navigation_action_get_mouse_button(action) == 1,
      .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
      .alt = (modifiers & GDK_MOD1_MASK) != 0,
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .target_blank = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .url = uri != nullptr ? uri : "",
  };
  if (link && opens_in_default_handler(click)) {
    // Ignored before opening externally, so the view stays on its current page.
    webkit_policy_decision_ignore(decision);
    callbacks_.open_external(click.url);
    return true;
  }
  // A new-window request that was not sent out above is dropped here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages may not create windows.
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Any other navigation goes ahead under WebKit's default handling.
  return false;
}

gboolean GtkWindows::permission_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    // Only the compiled-in pages; a site the window navigated to asks in vain.
    const char* uri = webkit_web_view_get_uri(view);
    // Uses the same address check as dispatch.
    if (is_page_address(uri != nullptr ? uri : "")) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }
  return FALSE;  // everything else: WebKit's default, which refuses
}

void GtkWindows::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  if (e->owner->shutting_down_) return;
  // Commit happens for each new document, reloads included, so page_replaced fires once per page
  // load.
  if (event == WEBKIT_LOAD_COMMITTED && e->owner->callbacks_.page_replaced)
    e->owner->callbacks_.page_replaced(e->config->label);
  // The first finished load shows the view in place of the placeholder and destroys the
  // placeholder. Later loads find it null.
  if (event == WEBKIT_LOAD_FINISHED && e->placeholder != nullptr) {
    // The placeholder's parent is the stack added in create_window.
    gtk_stack_set_visible_child(GTK_STACK(gtk_widget_get_parent(e->placeholder)), GTK_WIDGET(e->view));
    gtk_widget_destroy(e->placeholder);
    e->placeholder = nullptr;
  }
  if (event == WEBKIT_LOAD_FINISHED && e->owner->callbacks_.load_finished)
    e->owner->callbacks_.load_finished(e->config->label);
}

gboolean GtkWindows::delete_cb(GtkWidget* window, GdkEvent*, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  // With no hide_on_close, or when it returns false, FALSE lets GTK destroy the window, which then
  // goes through destroy_cb.
  if (!e->owner->callbacks_.hide_on_close || !e->owner->callbacks_.hide_on_close(e->config->label))
    return FALSE;
  gtk_widget_hide(window);
  // TRUE stops the default handler, so the window is only hidden and keeps its entry and view.
  return TRUE;
}

// Only a window on screen in its normal state is remembered: a minimized or maximized one
// reports a place the person did not choose.
gboolean GtkWindows::configure_cb(GtkWidget* window, GdkEventConfigure*, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  // Hidden windows are not recorded. FALSE is always returned so other handlers still see the
  // event.
  if (!e->owner->callbacks_.geometry_changed || !gtk_widget_get_visible(window)) return FALSE;
  GdkWindow* g = gtk_widget_get_window(window);
  GdkWindowState state = g != nullptr ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
  if ((state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) !=
      0) {
    return FALSE;
  }
  WindowGeometry geometry;
  gtk_window_get_position(GTK_WINDOW(window), &geometry.x, &geometry.y);
  gtk_window_get_size(GTK_WINDOW(window), &geometry.width, &geometry.height);
  e->owner->callbacks_.geometry_changed(e->config->label, geometry);
  return FALSE;
}

void GtkWindows::restore_geometry(Entry& entry) {
  if (!callbacks_.remembered_geometry) return;
  // Nothing is restored when no geometry is remembered for this label.
  auto geometry = callbacks_.remembered_geometry(entry.config->label);
  if (!geometry) return;
  // A place on a monitor that is gone would put the window out of reach.
  GdkDisplay* display = gtk_widget_get_display(entry.window);
  bool on_screen = false;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    // A generous margin counts as on screen. On a work area at 0,0 of 1920×1080, x may be -39 to
    // 1879 and y -10 to 1059. So x=1900 fails, unless another monitor accepts it.
    on_screen = on_screen || (geometry->x + 40 > area.x && geometry->x < area.x + area.width - 40 &&
                              geometry->y >= area.y - 10 && geometry->y < area.y + area.height - 20);
  }
  if (!on_screen) return;
  // Size is restored only for resizable windows and only when at least 200×200; fixed windows keep
  // their configured size.
  if (entry.config->resizable && geometry->width >= 200 && geometry->height >= 200) {
    gtk_window_set_default_size(GTK_WINDOW(entry.window), geometry->width, geometry->height);
  }
  // The position is restored even when the size is not.
  gtk_window_move(GTK_WINDOW(entry.window), geometry->x, geometry->y);
}

void GtkWindows::destroy_cb(GtkWidget*, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  e->owner->on_destroyed(*e);
}

void GtkWindows::on_destroyed(Entry& entry) {
  // Cleared first, so find, dispatch and the bridge treat the window as gone. The Entry itself
  // stays in entries_.
  entry.window = nullptr;
  entry.placeholder = nullptr;
  entry.view = nullptr;
  entry.bridge->attach_view(nullptr);
  // During teardown no callbacks fire.
  if (shutting_down_) return;
  // The page is reported gone first, then the window's closing.
  if (callbacks_.page_replaced) callbacks_.page_replaced(entry.config->label);
  if (callbacks_.window_closed) callbacks_.window_closed(entry.config->label);
  // Hidden windows still have a non-null window, so they count as left; only when every window is
  // destroyed does last_window_closed fire.
  bool any_left = std::ranges::any_of(entries_, [](const auto& e) { return e->window != nullptr; });
  if (!any_left && callbacks_.last_window_closed) callbacks_.last_window_closed();
}

}  // namespace chronavel::shell::gtk
