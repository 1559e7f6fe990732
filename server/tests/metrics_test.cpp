/*
 * Checks that the Metrics recorder writes what it is fed into its text format, and that a running
 * service counts answered requests by method, route and status only when metrics are turned on.
 * Metrics can be served on the main address or on a listener of their own. The unit test calls the
 * recorder directly and searches the text for whole lines. The service test makes real requests
 * and scrapes repeatedly until the wanted lines appear.
 */
#include "observability/metrics.hpp"

#include <gtest/gtest.h>

namespace chronavel {
namespace {

// Three PUTs on one route: the two 200 answers and the one 403 give separate status lines, while
// all three share one duration series. 0.003 and 0.001 are at or under 0.005, so that bucket holds
// 2 and 0.2 stays out. Only one PDF duration is expected, so the "unavailable" render with
// duration 0 is counted as an outcome but not timed.
TEST(Metrics, RecordsAreReadBackInTheTextFormat) {
  Metrics m;
  m.request_done("/api/time-entries/:id", "PUT", 200, 0.003);
  m.request_done("/api/time-entries/:id", "PUT", 200, 0.2);
  m.request_done("/api/time-entries/:id", "PUT", 403, 0.001);
  m.pool_wait(0.0002);
  m.mail_queue_length(3);
  m.pdf_render("ok", 0.4);
  m.pdf_render("unavailable", 0);
  m.tracker_push("redmine", "failed");
  auto text = m.text();
  for (
      const char* line : {
          R"(chronavel_http_requests_total{method="PUT",route="/api/time-entries/:id",status="200"} 2)",
          R"(chronavel_http_requests_total{method="PUT",route="/api/time-entries/:id",status="403"} 1)",
          R"(chronavel_http_request_duration_seconds_count{method="PUT",route="/api/time-entries/:id"} 3)",
          R"(chronavel_http_request_duration_seconds_bucket{method="PUT",route="/api/time-entries/:id",le="0.005"} 2)",
          R"(chronavel_db_pool_wait_seconds_count 1)",
          R"(chronavel_mail_queue_length 3)",
          R"(chronavel_pdf_renders_total{outcome="unavailable"} 1)",
          R"(chronavel_pdf_render_duration_seconds_count 1)",
          R"(chronavel_tracker_pushes_total{outcome="failed",tracker="redmine"} 1)",
      }) {
    // Each expected line is searched as a substring anywhere in the text, so line order and extra
    // lines do not matter; on failure the whole text is printed.
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
  }
}

}  // namespace
}  // namespace chronavel

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include "test_support.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace chronavel::testing {
namespace {

// Fetches /metrics over plain HTTP/1.1 from the loopback port and returns the status code, a
// newline and the body, so a caller can check the status with a prefix comparison.
std::string get_metrics(std::uint16_t port) {
  namespace beast = boost::beast;
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/metrics", 11};
  req.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(stream, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(stream, buffer, res);
  return std::to_string(res.result_int()) + "\n" + res.body();
}

// An answer is counted once it has gone out, which can be a moment after the client has read
// it: a scrape right after a request is retried briefly until it shows what it looks for.
std::string scrape_until(const std::function<std::string()>& scrape, const std::vector<std::string>& wanted) {
  std::string text;
  // At most 100 tries, 20 ms apart, or about two seconds. The last text is returned even if it
  // never held every wanted line, so the caller's own checks fail with it printed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    text = scrape();
    bool all = true;
    for (const auto& w : wanted) all = all && text.find(w) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

TEST(MetricsEndpoint, CountsAnsweredRequestsByRouteOnlyWhenAskedFor) {
  Config on;
  on.metrics = true;
  TestService svc("sqlite", on);
  auto a = sign_up(svc);
  ASSERT_EQ(svc.request("GET", "/api/projects", "", a.auth()).status, 200);
  ASSERT_EQ(svc.request("GET", "/api/projects", "", a.auth()).status, 200);
  // Without credentials the answer is 401, which is counted as its own status series on the same
  // route.
  EXPECT_EQ(svc.request("GET", "/api/projects").status, 401);
  auto text =
      scrape_until([&] { return svc.request("GET", "/metrics").body; },
                   {R"(route="/api/projects",status="200"} 2)", R"(route="/api/projects",status="401"} 1)"});
  EXPECT_NE(text.find(R"(chronavel_http_requests_total{method="GET",route="/api/projects",status="200"} 2)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(chronavel_http_requests_total{method="GET",route="/api/projects",status="401"} 1)"),
            std::string::npos);
  // Only the presence of the pool wait count is checked, not its value.
  EXPECT_NE(text.find("chronavel_db_pool_wait_seconds_count"), std::string::npos);

  // Off by default: /metrics is just another page address.
  TestService quiet("sqlite");
  EXPECT_EQ(quiet.request("GET", "/metrics").body.find("chronavel_http_requests_total"), std::string::npos);

  // On a separate address only.
  Config apart;
  // Port 0 lets the system choose a free port, and metrics_port reports the one bound. With this
  // address set, /metrics on the main port shows no counters.
  apart.metrics_listen = "127.0.0.1:0";
  TestService separate("sqlite", apart);
  EXPECT_EQ(separate.request("GET", "/metrics").body.find("chronavel_http_requests_total"),
            std::string::npos);
  // The request goes to the main port, so its route must show up on the separate listener's
  // scrape.
  separate.request("GET", "/api/health");
  auto scraped =
      scrape_until([&] { return get_metrics(separate.metrics_port()); }, {R"(route="/api/health")"});
  // get_metrics puts the status first, so a "200\n" prefix shows the metrics listener answered
  // successfully.
  EXPECT_EQ(scraped.substr(0, 4), "200\n") << scraped;
  EXPECT_NE(scraped.find(R"(route="/api/health")"), std::string::npos) << scraped;
}

}  // namespace
}  // namespace chronavel::testing
