#pragma once

#include "core/app_context.hpp"
#include "core/command_handler.hpp"
#include "core/page_sink.hpp"
#include "core/window_host.hpp"
#include "platform/gtk/gtk_handles.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chronavel::shell::gtk {

// Where the pages' own data (cookies, local storage) and WebKit's caches live.
struct WebDataFolders {
  std::string data;
  std::string cache;
};

// What the windows need from the rest of the shell.
struct WindowCallbacks {
  std::function<void(std::string_view label)> page_replaced;  // a new document: drop its listeners
  std::function<void(std::string_view url)> open_external;
  std::function<void()> last_window_closed;
  std::function<void(std::string_view label)> load_finished;
};

// The windows of the window table, each with its web view, and the scheme that serves them
// the compiled-in pages.
class GtkWindows final : public WindowHost, public PageSink {
 public:
  GtkWindows(const AppContext& context, const WebDataFolders& folders, std::string bridge_script_template,
             std::string init_json_without_label, WindowCallbacks callbacks);
  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;
  ~GtkWindows() override;

  void set_command_handler(CommandHandler* handler) { handler_ = handler; }
  // Creates every window of the table and loads its page.
  void create_all();
  GtkWindow* window(std::string_view label) const;
  GdkPixbuf* icon() const { return icon_.get(); }

  // WindowHost
  std::vector<std::string> labels() const override;
  bool exists(std::string_view label) const override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void set_focus(std::string_view label) override;
  void start_dragging(std::string_view label) override;
  void toggle_maximize(std::string_view label) override;
  void set_position(std::string_view label, int x, int y) override;
  void set_size(std::string_view label, int width, int height) override;
  PhysicalPoint inner_position(std::string_view label) const override;
  PhysicalPoint outer_position(std::string_view label) const override;
  PhysicalSize inner_size(std::string_view label) const override;
  PhysicalSize outer_size(std::string_view label) const override;
  double scale_factor(std::string_view label) const override;
  bool flag(std::string_view label, WindowFlag flag) const override;
  std::string title(std::string_view label) const override;
  std::string theme(std::string_view label) const override;
  std::optional<MonitorInfo> monitor_from_point(int x, int y) const override;
  PhysicalPoint cursor_position() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> current_monitor(std::string_view label) const override;
  std::optional<MonitorInfo> primary_monitor() const override;

  // PageSink
  void dispatch(std::string_view window_label, const boost::json::value& message) override;

  WebKitWebContext* web_context() const { return web_context_.get(); }
  WebKitWebView* view(std::string_view label) const;

 private:
  struct Entry {
    GtkWindows* owner = nullptr;
    const WindowConfig* config = nullptr;  // from the window table; its label names the window
    GtkWidget* window = nullptr;  // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitUserContentManager> content;
  };

  Entry* find(std::string_view label) const;
  void create_window(const WindowConfig& config, WebKitWebView* related);
  void serve(WebKitURISchemeRequest* request) const;
  void on_message(Entry& entry, JSCValue* value, WebKitScriptMessageReply* reply);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_destroyed(Entry& entry);

  static void serve_cb(WebKitURISchemeRequest* request, gpointer self);
  static gboolean message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer entry);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer entry);
  static gboolean permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer entry);
  static void destroy_cb(GtkWidget*, gpointer entry);

  const AppContext& context_;
  std::string bridge_template_;
  std::string init_json_;
  WindowCallbacks callbacks_;
  CommandHandler* handler_ = nullptr;
  bool shutting_down_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace chronavel::shell::gtk
