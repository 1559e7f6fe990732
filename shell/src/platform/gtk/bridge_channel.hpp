#pragma once

#include "core/bridge_gate.hpp"
#include "core/command_handler.hpp"
#include "platform/gtk/gtk_handles.hpp"

#include <webkit2/webkit2.h>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace chronavel::shell::gtk {

// The channel between one window's pages and the shell: the injected script, the messages it
// posts (admitted by the gate, answered by the command handler) and the shell's calls back.
class BridgeChannel {
 public:
  BridgeChannel(std::string label, const BridgeGate& gate, const std::string& script);
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  WebKitUserContentManager* content() const { return content_.get(); }
  // The view the window shows; null once the window is gone.
  void attach_view(WebKitWebView* view) { view_ = view; }
  // Null refuses every message (before start-up finishes and while the shell shuts down).
  void set_handler(CommandHandler* handler) { handler_ = handler; }

  // Hands an event or hot-key press to the pages' router; nothing when a foreign page is shown.
  void dispatch(const boost::json::value& message) const;

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  std::string label_;
  const BridgeGate& gate_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;
  CommandHandler* handler_ = nullptr;
};

}  // namespace chronavel::shell::gtk
