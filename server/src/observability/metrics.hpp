#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace prometheus {
class Registry;
}

namespace chronavel {

// The service's figures for operators, in the Prometheus text format. Recording is cheap and
// always on; whether anybody can read them is the configuration's business (`--metrics`).
class Metrics {
 public:
  Metrics();
  ~Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // One answered request: the route's pattern ("/api/time-entries/:id"; "static" for pages,
  // "unmatched" when no route matched), its method and status, and how long it took.
  void request_done(std::string_view route, std::string_view method, int status, double seconds);
  // How long a request waited for a database connection.
  void pool_wait(double seconds);
  void mail_queue_length(std::size_t length);
  // The bytes set aside for request bodies being read or handled grew (or shrank) by `change`.
  void body_memory(long long change);
  // outcome: "ok", "failed" or "unavailable".
  void pdf_render(std::string_view outcome, double seconds);
  // tracker: the adapter id ("redmine"); outcome: "ok" or "failed".
  void tracker_push(std::string_view tracker, std::string_view outcome);

  // Everything recorded so far, as the text exposition format.
  std::string text() const;

 private:
  struct Families;
  std::shared_ptr<prometheus::Registry> registry_;
  std::unique_ptr<Families> families_;
};

}  // namespace chronavel
