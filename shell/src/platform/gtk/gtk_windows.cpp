#include "platform/gtk/gtk_windows.hpp"

#include "core/app_identity.hpp"
#include "core/link_rule.hpp"
#include "platform/gtk/app_icon.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace chronavel::shell::gtk {
namespace {

std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Checked for every bridge message: compares in place, allocates nothing.
bool is_page_uri(const char* uri) {
  std::string_view u = uri != nullptr ? uri : "";
  return u.starts_with(kPageOrigin) && (u.size() == kPageOrigin.size() || u[kPageOrigin.size()] == '/');
}

GdkWindow* gdk_of(GtkWidget* widget) {
  return widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
}

// The window system's window while the window is on screen; null while it is unmapped.
GdkWindow* mapped_gdk_of(GtkWidget* widget) {
  GdkWindow* g = gdk_of(widget);
  return g != nullptr && gtk_widget_get_mapped(widget) ? g : nullptr;
}

GdkRectangle frame_extents(GdkWindow* g) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(g, &frame);
  return frame;
}

// Where GTK has the window placed (logical pixels): all there is while it is unmapped.
GdkPoint placed_position(GtkWidget* window) {
  GdkPoint at{};
  gtk_window_get_position(GTK_WINDOW(window), &at.x, &at.y);
  return at;
}

GdkDevice* pointer_of(GdkDisplay* display) {
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

MonitorInfo monitor_info(GdkMonitor* monitor, int index) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{model != nullptr ? model : "Monitor " + std::to_string(index + 1),
                     {area.x * scale, area.y * scale},
                     {area.width * scale, area.height * scale},
                     static_cast<double>(scale)};
}

// A monitor with its index on the display (the index names a monitor without a model).
MonitorInfo describe_monitor(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return monitor_info(monitor, i);
  }
  return monitor_info(monitor, 0);
}

GdkMonitor* primary_or_first_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

GtkWindows::GtkWindows(const AppContext& context, const WebDataFolders& folders,
                       std::string bridge_script_template, std::string init_json_without_label,
                       WindowCallbacks callbacks)
    : context_(context),
      bridge_template_(std::move(bridge_script_template)),
      init_json_(std::move(init_json_without_label)),
      callbacks_(std::move(callbacks)) {
  // Local storage and cookies survive a restart: the pages keep preferences and the active
  // workspace there. WebKit keeps cookies in memory unless told where to store them.
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders.data.c_str(),
                   "base-cache-directory", folders.cache.c_str(), nullptr)));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  std::string cookies = folders.data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(web_context_.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (context_.config.automation) webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), &GtkWindows::serve_cb, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Reminders need desktop notifications; the compiled-in pages may always show them.
  WebKitSecurityOrigin* page_origin = webkit_security_origin_new_for_uri(std::string(kPageOrigin).c_str());
  GList* allowed = g_list_append(nullptr, page_origin);
  webkit_web_context_initialize_notification_permissions(web_context_.get(), allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(page_origin);

  if (context_.config.automation) {
    // A WebDriver client drives the windows of the table: it gets the main view.
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kAppIdentity.product_name).c_str());
                       webkit_application_info_set_version(info, 0, 1, 7);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer owner) -> WebKitWebView* {
                             return static_cast<GtkWindows*>(owner)->view("main");
                           }),
                           self);
                     }),
                     this);
  }
  icon_ = load_app_icon();
  if (icon_) gtk_window_set_default_icon(icon_.get());
}

GtkWindows::~GtkWindows() {
  shutting_down_ = true;
  for (auto& entry : entries_) {
    if (entry->window != nullptr) {
      g_signal_handlers_disconnect_by_data(entry->window, entry.get());
      gtk_widget_destroy(entry->window);
      entry->window = nullptr;
    }
  }
}

void GtkWindows::create_all() {
  WebKitWebView* first = nullptr;
  for (const auto& config : context_.windows) {
    create_window(config, first);
    if (first == nullptr) first = entries_.back()->view;
  }
}

void GtkWindows::create_window(const WindowConfig& config, WebKitWebView* related) {
  auto entry = std::make_unique<Entry>();
  entry->owner = this;
  entry->config = &config;

  // One content manager per view, so every message says which window sent it.
  entry->content.reset(webkit_user_content_manager_new());
  std::string init = replace_first(init_json_, "\"__WINDOW_LABEL__\"",
                                   boost::json::serialize(boost::json::string(config.label)));
  std::string source = replace_first(bridge_template_, "__CHRONAVEL_INIT__", init);
  std::string allowed_pattern = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allowed_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(entry->content.get(), script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry->content.get(), "chronavel",
                                                                         nullptr);
  g_signal_connect(entry->content.get(), "script-message-with-reply-received::chronavel",
                   G_CALLBACK(&GtkWindows::message_cb), entry.get());

  // The widget's view shares the main view's web process: one process less in memory.
  GtkWidget* view_widget = nullptr;
  if (related != nullptr) {
    // Automation, when on, carries over from the related view.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // A small transparent window gains nothing from GPU compositing, and its layers cost memory.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                entry->content.get(), "settings", settings.get(), nullptr));
  } else {
    view_widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", entry->content.get(),
        "is-controlled-by-automation", context_.config.automation ? TRUE : FALSE, nullptr));
  }
  entry->view = WEBKIT_WEB_VIEW(view_widget);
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
  if (config.position) gtk_window_move(w, config.position->x, config.position->y);
  gtk_window_set_decorated(w, config.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w, config.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(w, config.closable ? TRUE : FALSE);
  gtk_window_set_keep_above(w, config.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(w, config.focus ? TRUE : FALSE);
  gtk_window_set_focus_on_map(w, config.focus ? TRUE : FALSE);
  if (config.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(entry->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  gtk_widget_show(view_widget);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindows::destroy_cb), entry.get());
  if (config.visible) {
    gtk_widget_show(window);
  } else {
    gtk_widget_realize(window);  // exists for the window system from start-up, unmapped
  }

  std::string uri = std::string(kPageOrigin) + start_path(config);
  webkit_web_view_load_uri(entry->view, uri.c_str());
  entries_.push_back(std::move(entry));
}

GtkWindows::Entry* GtkWindows::find(std::string_view label) const {
  for (const auto& entry : entries_) {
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

// --- serving the compiled-in pages -------------------------------------------------------------

void GtkWindows::serve_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkWindows*>(self)->serve(request);
}

void GtkWindows::serve(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const PageEntry* page = context_.pages.resolve(webkit_uri_scheme_request_get_path(request));
  auto body = page != nullptr ? decode_page(*page) : std::nullopt;
  if (!body) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The page cannot be read"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The stream owns the decoded bytes until WebKit has read them.
  std::size_t size = body->size();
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
  if (page->path.ends_with(".html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", context_.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- the bridge ----------------------------------------------------------------------------------

gboolean GtkWindows::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  e->owner->on_message(*e, value, reply);
  return TRUE;
}

void GtkWindows::on_message(Entry& entry, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the compiled-in pages speak to the shell; a site the window navigated to does not.
  if (entry.window == nullptr || !is_page_uri(webkit_web_view_get_uri(entry.view)) || handler_ == nullptr) {
    webkit_script_message_reply_return_error_message(reply,
                                                     "Permission denied: this page may not call the shell");
    return;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Invalid bridge message");
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  std::error_code error;
  boost::json::value message = boost::json::parse(text.get(), error);
  const boost::json::object* object = !error ? message.if_object() : nullptr;
  const boost::json::value* command = object != nullptr ? object->if_contains("command") : nullptr;
  if (command == nullptr || !command->is_string()) {
    webkit_script_message_reply_return_error_message(reply, "Invalid bridge message");
    return;
  }
  const boost::json::value* args = object->if_contains("args");
  Outcome outcome = handler_->handle(entry.config->label, command->as_string(),
                                     args != nullptr ? *args : boost::json::value());
  if (outcome.ok()) {
    std::string answer = boost::json::serialize(outcome.json());
    GObjectPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, outcome.message().c_str());
  }
}

void GtkWindows::dispatch(std::string_view window_label, const boost::json::value& message) {
  Entry* entry = find(window_label);
  if (entry == nullptr || !is_page_uri(webkit_web_view_get_uri(entry->view))) return;
  std::string script =
      "window.__CHRONAVEL__ && window.__CHRONAVEL__.__dispatch(" + boost::json::serialize(message) + ");";
  webkit_web_view_evaluate_javascript(entry->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- links, permissions, loading -----------------------------------------------------------------

gboolean GtkWindows::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer entry) {
  return static_cast<Entry*>(entry)->owner->on_decide_policy(decision, type) ? TRUE : FALSE;
}

bool GtkWindows::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  guint modifiers = webkit_navigation_action_get_modifiers(action);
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
    webkit_policy_decision_ignore(decision);
    callbacks_.open_external(click.url);
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Pages may not create windows.
    webkit_policy_decision_ignore(decision);
    return true;
  }
  return false;
}

gboolean GtkWindows::permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;  // everything else: WebKit's default, which refuses
}

void GtkWindows::load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  if (e->owner->shutting_down_) return;
  if (event == WEBKIT_LOAD_COMMITTED && e->owner->callbacks_.page_replaced)
    e->owner->callbacks_.page_replaced(e->config->label);
  if (event == WEBKIT_LOAD_FINISHED && e->owner->callbacks_.load_finished)
    e->owner->callbacks_.load_finished(e->config->label);
}

void GtkWindows::destroy_cb(GtkWidget*, gpointer entry) {
  auto* e = static_cast<Entry*>(entry);
  e->owner->on_destroyed(*e);
}

void GtkWindows::on_destroyed(Entry& entry) {
  entry.window = nullptr;
  entry.view = nullptr;
  if (shutting_down_) return;
  if (callbacks_.page_replaced) callbacks_.page_replaced(entry.config->label);
  bool any_left = std::ranges::any_of(entries_, [](const auto& e) { return e->window != nullptr; });
  if (!any_left && callbacks_.last_window_closed) callbacks_.last_window_closed();
}

// --- window operations ---------------------------------------------------------------------------

std::vector<std::string> GtkWindows::labels() const {
  std::vector<std::string> out;
  for (const auto& entry : entries_) {
    if (entry->window != nullptr) out.emplace_back(entry->config->label);
  }
  return out;
}

bool GtkWindows::exists(std::string_view label) const {
  return find(label) != nullptr;
}

void GtkWindows::show(std::string_view label) {
  if (Entry* e = find(label)) gtk_widget_show(e->window);
}

void GtkWindows::hide(std::string_view label) {
  if (Entry* e = find(label)) gtk_widget_hide(e->window);
}

void GtkWindows::set_focus(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr) return;
  // Focus does not restore a minimized window: presenting it would.
  GdkWindow* g = gdk_of(e->window);
  if (g != nullptr && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
  gtk_window_present(GTK_WINDOW(e->window));
}

void GtkWindows::start_dragging(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr) return;
  GdkDevice* pointer = pointer_of(gtk_widget_get_display(e->window));
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(e->window), 1, x, y, GDK_CURRENT_TIME);
}

void GtkWindows::toggle_maximize(std::string_view label) {
  Entry* e = find(label);
  if (e == nullptr || !e->config->maximizable) return;
  if (gtk_window_is_maximized(GTK_WINDOW(e->window))) {
    gtk_window_unmaximize(GTK_WINDOW(e->window));
  } else {
    gtk_window_maximize(GTK_WINDOW(e->window));
  }
}

void GtkWindows::set_position(std::string_view label, int x, int y) {
  if (Entry* e = find(label)) gtk_window_move(GTK_WINDOW(e->window), x, y);
}

void GtkWindows::set_size(std::string_view label, int width, int height) {
  Entry* e = find(label);
  if (e == nullptr) return;
  // A window that the user may not resize can still be sized by its page.
  gtk_widget_set_size_request(e->window, e->config->resizable ? -1 : width,
                              e->config->resizable ? -1 : height);
  gtk_window_resize(GTK_WINDOW(e->window), width, height);
}

double GtkWindows::scale_factor(std::string_view label) const {
  Entry* e = find(label);
  return e != nullptr ? gtk_widget_get_scale_factor(e->window) : 1.0;
}

PhysicalPoint GtkWindows::inner_position(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  GdkPoint at{};
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    gdk_window_get_origin(g, &at.x, &at.y);
  } else {
    at = placed_position(e->window);
  }
  return {at.x * scale, at.y * scale};
}

PhysicalPoint GtkWindows::outer_position(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  GdkPoint at{};
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    GdkRectangle frame = frame_extents(g);
    at = {frame.x, frame.y};
  } else {
    at = placed_position(e->window);
  }
  return {at.x * scale, at.y * scale};
}

PhysicalSize GtkWindows::inner_size(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(e->window), &width, &height);
  return {width * scale, height * scale};
}

PhysicalSize GtkWindows::outer_size(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return {};
  int scale = gtk_widget_get_scale_factor(e->window);
  if (GdkWindow* g = mapped_gdk_of(e->window)) {
    GdkRectangle frame = frame_extents(g);
    return {frame.width * scale, frame.height * scale};
  }
  return inner_size(label);
}

bool GtkWindows::flag(std::string_view label, WindowFlag flag) const {
  Entry* e = find(label);
  if (e == nullptr) return false;
  GtkWindow* w = GTK_WINDOW(e->window);
  GdkWindow* g = gdk_of(e->window);
  GdkWindowState state = g != nullptr ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
  switch (flag) {
    case WindowFlag::kVisible:
      return gtk_widget_get_visible(e->window) != FALSE;
    case WindowFlag::kFocused:
      return gtk_window_is_active(w) != FALSE;
    case WindowFlag::kMinimized:
      return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowFlag::kMaximized:
      return gtk_window_is_maximized(w) != FALSE;
    case WindowFlag::kDecorated:
      return gtk_window_get_decorated(w) != FALSE;
    case WindowFlag::kResizable:
      return gtk_window_get_resizable(w) != FALSE;
    case WindowFlag::kFullscreen:
      return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::kClosable:
      return gtk_window_get_deletable(w) != FALSE;
    case WindowFlag::kMaximizable:
      return e->config->maximizable;
    case WindowFlag::kMinimizable:
      return e->config->minimizable;
    case WindowFlag::kEnabled:
      return gtk_widget_is_sensitive(e->window) != FALSE;
    case WindowFlag::kAlwaysOnTop:
      // What the window asked for: a hidden window has no state from the window manager.
      return e->config->always_on_top;
  }
  return false;
}

std::string GtkWindows::title(std::string_view label) const {
  Entry* e = find(label);
  const char* text = e != nullptr ? gtk_window_get_title(GTK_WINDOW(e->window)) : nullptr;
  return text != nullptr ? text : "";
}

std::string GtkWindows::theme(std::string_view label) const {
  Entry* e = find(label);
  if (e == nullptr) return "light";
  gboolean prefer_dark = FALSE;
  GCharPtr theme_name;
  {
    char* name = nullptr;
    g_object_get(gtk_widget_get_settings(e->window), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    theme_name.reset(name);
  }
  bool dark_theme = theme_name && std::string_view(theme_name.get()).ends_with("-dark");
  return prefer_dark != FALSE || dark_theme ? "dark" : "light";
}

std::optional<MonitorInfo> GtkWindows::monitor_from_point(int x, int y) const {
  for (MonitorInfo& info : monitors()) {
    if (x >= info.position.x && y >= info.position.y && x < info.position.x + info.size.width &&
        y < info.position.y + info.size.height) {
      return std::move(info);
    }
  }
  return std::nullopt;
}

PhysicalPoint GtkWindows::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = pointer_of(display);
  if (pointer == nullptr) return {};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
  return {x * scale, y * scale};
}

std::vector<MonitorInfo> GtkWindows::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<MonitorInfo> GtkWindows::current_monitor(std::string_view label) const {
  Entry* e = find(label);
  GdkDisplay* display = gdk_display_get_default();
  if (e == nullptr || display == nullptr) return std::nullopt;
  GdkWindow* g = gdk_of(e->window);
  GdkMonitor* monitor = g != nullptr ? gdk_display_get_monitor_at_window(display, g) : nullptr;
  if (monitor == nullptr) monitor = primary_or_first_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(display, monitor);
}

std::optional<MonitorInfo> GtkWindows::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = primary_or_first_monitor(display);
  if (monitor == nullptr) return std::nullopt;
  return describe_monitor(display, monitor);
}

}  // namespace chronavel::shell::gtk
