/*
 * Checks that the JSON formatter writes a record as one line holding one object with only time,
 * level and message. Quotes and a newline must stay inside the message string, and set_log_format
 * must refuse an unknown name.
 */
#include "core/log_format.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <boost/json.hpp>

namespace chronavel {
namespace {

TEST(LogFormat, JsonLinesStayOneObjectWhateverTheMessageHolds) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  spdlog::logger logger("json-test", sink);
  logger.set_formatter(json_log_formatter());
  // Copied unescaped, this argument would close the message and add a level field.
  logger.warn("GET /x?a=\"b\"\n{}", "forged\",\"level\":\"error");

  std::string text = out.str();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  auto line = boost::json::parse(text).as_object();
  EXPECT_EQ(line.at("level"), "warning");
  EXPECT_EQ(line.at("message"), "GET /x?a=\"b\"\nforged\",\"level\":\"error");
  EXPECT_EQ(line.size(), 3u);
  EXPECT_EQ(line.at("time").as_string().back(), 'Z');
  EXPECT_THROW(set_log_format("xml"), std::invalid_argument);
}

}  // namespace
}  // namespace chronavel
