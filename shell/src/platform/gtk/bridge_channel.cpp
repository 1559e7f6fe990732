/*
 * Connects one window's web view to the shell in both directions. The constructor injects the
 * script into top-level pages of the page origin and registers a message handler named "chronavel"
 * that can reply. on_message passes each posted message through the gate, gives admitted calls to
 * the command handler, and replies with the serialized JSON result or an error text. dispatch goes
 * the other way and evaluates a call into the page's router. Messages are answered only while both
 * a view and a handler are set; if either is null, every message is refused.
 */
#include "platform/gtk/bridge_channel.hpp"

#include "core/app_identity.hpp"

#include <boost/json/serialize.hpp>

namespace chronavel::shell::gtk {
namespace {

// Returns "" when there is no view or WebKit reports no URI, so the gate and is_page_address get
// an empty address rather than a null pointer.
std::string current_address(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

BridgeChannel::BridgeChannel(std::string label, const BridgeGate& gate, const std::string& script)
    : label_(std::move(label)), gate_(gate), content_(webkit_user_content_manager_new()) {
  // One content manager per view, so every message says which window sent it.
  std::string allowed_pattern = std::string(kPageOrigin) + "/*";
  // The script is injected only into pages whose URI matches the origin followed by any path.
  // WebKit expects the allow list to end with a null entry.
  const char* allow_list[] = {allowed_pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_.get(), user_script);
  // Drops the reference returned by webkit_user_script_new; the content manager holds the script
  // from here on.
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "chronavel",
                                                                         nullptr);
  // The "::chronavel" detail matches the handler name registered above. Returning TRUE tells
  // WebKit that this callback owns the reply, which on_message always sends before it returns.
  g_signal_connect(content_.get(), "script-message-with-reply-received::chronavel",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<BridgeChannel*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
}

void BridgeChannel::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (handler_ == nullptr || view_ == nullptr) {
    webkit_script_message_reply_return_error_message(reply, std::string(BridgeGate::kRefused).c_str());
    return;
  }
  // A message that is not a string reaches the gate as empty text, and the gate judges it like any
  // other text.
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  auto admitted =
      gate_.admit(current_address(view_), text ? std::string_view(text.get()) : std::string_view());
  if (auto* refusal = std::get_if<std::string>(&admitted)) {
    webkit_script_message_reply_return_error_message(reply, refusal->c_str());
    return;
  }
  // admitted holds either a refusal text or a call. The refusal case has returned above, so only
  // the call is left here.
  const BridgeCall& call = std::get<BridgeCall>(admitted);
  Outcome outcome = handler_->handle(label_, call.command, call.args);
  if (outcome.ok()) {
    // The result goes back as one JSON string, which the page side must parse.
    std::string answer = boost::json::serialize(outcome.json());
    GObjectPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, outcome.message().c_str());
  }
}

void BridgeChannel::dispatch(const boost::json::value& message) const {
  // Events go only to the compiled-in pages, never to a foreign page the view has navigated to.
  // The guard in the script makes the call do nothing if the injected object is not defined.
  if (view_ == nullptr || !is_page_address(current_address(view_))) return;
  std::string script =
      "window.__CHRONAVEL__ && window.__CHRONAVEL__.__dispatch(" + boost::json::serialize(message) + ");";
  // Nothing waits for the result: no callback is given, so values and script errors are dropped.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace chronavel::shell::gtk
