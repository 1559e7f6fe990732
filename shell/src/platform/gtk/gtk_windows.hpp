#pragma once

#include "core/app_context.hpp"
#include "core/bridge_gate.hpp"
#include "core/command_handler.hpp"
#include "core/page_sink.hpp"
#include "core/window_host.hpp"
#include "platform/gtk/bridge_channel.hpp"
#include "platform/gtk/gtk_handles.hpp"
#include "platform/gtk/page_server.hpp"
#include "platform/gtk/web_context.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chronavel::shell::gtk {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the windows need from the rest of the shell.
struct WindowCallbacks {
  std::function<void(std::string_view label)> page_replaced;  // a new document: drop its listeners
  std::function<void(std::string_view url)> open_external;
  std::function<void(std::string_view label)> window_closed;  // destroyed, not hidden
  std::function<void()> last_window_closed;
  // Asked when the person closes a window: true hides it instead (the program lives on in the tray).
  std::function<bool(std::string_view label)> hide_on_close;
  // Where a window was last left (logical pixels), and told when it moves or is sized.
  std::function<std::optional<WindowGeometry>(std::string_view label)> remembered_geometry;
  std::function<void(std::string_view label, const WindowGeometry& geometry)> geometry_changed;
  std::function<void(std::string_view label)> load_finished;
};

// The windows of the window table, each with its web view and its bridge channel. Building them
// lives in gtk_windows.cpp, the operations the pages call in window_ops.cpp; serving the pages,
// the web context and the bridge have files of their own.
class GtkWindows final : public WindowHost, public PageSink {
 public:
  GtkWindows(const AppContext& context, const WebDataFolders& folders, std::string bridge_script_template,
             std::string init_json_without_label, WindowCallbacks callbacks);
  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;
  ~GtkWindows() override;

  void set_command_handler(CommandHandler* handler);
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
    GtkWidget* window = nullptr;           // owned by GTK's list of toplevels until destroyed
    WebKitWebView* view = nullptr;
    GtkWidget* placeholder = nullptr;  // drawn natively until the first page has loaded
    std::unique_ptr<BridgeChannel> bridge;
  };

  Entry* find(std::string_view label) const;
  void create_window(const WindowConfig& config, WebKitWebView* related);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_destroyed(Entry& entry);

  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer entry);
  static gboolean permission_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  static void load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer entry);
  static void destroy_cb(GtkWidget*, gpointer entry);
  static gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer entry);
  static gboolean configure_cb(GtkWidget*, GdkEventConfigure*, gpointer entry);
  void restore_geometry(Entry& entry);

  const AppContext& context_;
  std::string bridge_template_;
  std::string init_json_;
  WindowCallbacks callbacks_;
  CommandHandler* handler_ = nullptr;
  bool shutting_down_ = false;
  BridgeGate gate_;
  PageServer pages_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<GdkPixbuf> icon_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace chronavel::shell::gtk
