/*
 * Builds an spdlog formatter that writes each event as one JSON object per line, and selects the
 * log format by name for every logger. The time comes from format_iso8601 of the event's
 * milliseconds, the level from spdlog's own level name, and the payload goes through Boost.JSON
 * string serialization.
 */
#include "core/log_format.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>

#include <spdlog/formatter.h>
#include <spdlog/spdlog.h>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "core/clock.hpp"

namespace chronavel {

namespace {

// {"time":"…","level":"info","message":"…"}: the message is escaped as a JSON string, so a
// message can never break the line or forge another field.
class JsonFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // The event time is cut to whole milliseconds since the epoch.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count();
    std::string line = "{\"time\":\"" + format_iso8601(ms) + "\",\"level\":\"";
    auto level = spdlog::level::to_string_view(msg.level);
    line.append(level.data(), level.size());
    line += "\",\"message\":";
    // Serializing the payload as a JSON string adds its quotes and escapes quotes, backslashes and
    // control characters.
    line +=
        boost::json::serialize(boost::json::string(std::string_view(msg.payload.data(), msg.payload.size())));
    line += "}\n";
    dest.append(line.data(), line.data() + line.size());
  }
  // The formatter keeps no state, so a new instance is an exact copy.
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<JsonFormatter>(); }
};

}  // namespace

std::unique_ptr<spdlog::formatter> json_log_formatter() {
  return std::make_unique<JsonFormatter>();
}

void set_log_format(const std::string& name) {
  // "text" leaves whatever formatter is already installed untouched.
  if (name == "text") return;
  if (name != "json") throw std::invalid_argument("unknown log format " + name);
  spdlog::set_formatter(json_log_formatter());
}

}  // namespace chronavel
