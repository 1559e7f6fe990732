#include "observability/metrics.hpp"

#include <gtest/gtest.h>

namespace chronavel {
namespace {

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
  for (const char* line : {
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
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
  }
}

}  // namespace
}  // namespace chronavel
