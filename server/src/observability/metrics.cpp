/*
 * Records the service's operational figures in a prometheus-cpp registry and renders them in the
 * Prometheus text format. Families registers every metric once in the constructor: unlabelled
 * metrics keep a reference to their single child, while labelled ones keep the family and get a
 * child per label set when recorded. Each recording method writes through these references, and
 * text() snapshots the whole registry. Families sits behind a pointer, so metrics.hpp needs no
 * prometheus headers.
 */
#include "observability/metrics.hpp"

#include <sstream>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace chronavel {

namespace {

// From a quick cached read (~1 ms) to a PDF of a long report (seconds).
const prometheus::Histogram::BucketBoundaries kLatency{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,    0.25,  0.5,    1,     2.5,  5,     10};

// The label is the full code, so 404 becomes "404" and each distinct code is its own series.
std::string status_class(int status) {
  return std::to_string(status);
}

}  // namespace

// These references point into families owned by the registry; registry_ is declared before
// families_, so it is built first and destroyed last, which keeps them valid.
struct Metrics::Families {
  explicit Families(prometheus::Registry& r)
      : requests(prometheus::BuildCounter()
                     .Name("chronavel_http_requests_total")
                     .Help("Answered HTTP requests by route, method and status")
                     .Register(r)),
        latency(prometheus::BuildHistogram()
                    .Name("chronavel_http_request_duration_seconds")
                    .Help("Time from a request's head to its answer, by route and method")
                    .Register(r)),
        pool_waits(prometheus::BuildHistogram()
                       .Name("chronavel_db_pool_wait_seconds")
                       .Help("Time a request waited for a database connection")
                       .Register(r)
                       .Add({}, prometheus::Histogram::BucketBoundaries{0.0001, 0.001, 0.005, 0.01, 0.05, 0.1,
                                                                        0.5, 1, 5})),
        mail_queue(prometheus::BuildGauge()
                       .Name("chronavel_mail_queue_length")
                       .Help("Mails waiting to be sent")
                       .Register(r)
                       .Add({})),
        body_bytes(
            prometheus::BuildGauge()
                .Name("chronavel_http_body_bytes")
                .Help(
                    "Bytes set aside for request bodies being read or handled (bounded by --max-body-memory)")
                .Register(r)
                .Add({})),
        pdf_renders(prometheus::BuildCounter()
                        .Name("chronavel_pdf_renders_total")
                        .Help("PDF reports rendered, by outcome")
                        .Register(r)),
        pdf_seconds(prometheus::BuildHistogram()
                        .Name("chronavel_pdf_render_duration_seconds")
                        .Help("Time to render one PDF report")
                        .Register(r)
                        .Add({}, kLatency)),
        pushes(prometheus::BuildCounter()
                   .Name("chronavel_tracker_pushes_total")
                   .Help("Time pushed to issue trackers, by tracker and outcome")
                   .Register(r)) {}

  prometheus::Family<prometheus::Counter>& requests;
  prometheus::Family<prometheus::Histogram>& latency;
  // pool_waits, mail_queue, body_bytes and pdf_seconds have no labels, so the child added in the
  // constructor is recorded on directly.
  prometheus::Histogram& pool_waits;
  prometheus::Gauge& mail_queue;
  prometheus::Gauge& body_bytes;
  prometheus::Family<prometheus::Counter>& pdf_renders;
  prometheus::Histogram& pdf_seconds;
  prometheus::Family<prometheus::Counter>& pushes;
};

Metrics::Metrics()
    : registry_(std::make_shared<prometheus::Registry>()),
      families_(std::make_unique<Families>(*registry_)) {}

// Defined here, where Families is a complete type, so unique_ptr can destroy it.
Metrics::~Metrics() = default;

// Family::Add finds the labelled child or makes it; it locks internally, so any thread may record.
void Metrics::request_done(std::string_view route, std::string_view method, int status, double seconds) {
  // Labels are maps of std::string, so the views are copied once and reused for both metrics.
  std::string r(route), m(method);
  // Each route, method and status combination becomes its own counter series, while the latency
  // histogram below is not split by status.
  families_->requests.Add({{"route", r}, {"method", m}, {"status", status_class(status)}}).Increment();
  families_->latency.Add({{"route", r}, {"method", m}}, kLatency).Observe(seconds);
}

void Metrics::pool_wait(double seconds) {
  families_->pool_waits.Observe(seconds);
}

void Metrics::mail_queue_length(std::size_t length) {
  families_->mail_queue.Set(static_cast<double>(length));
}

void Metrics::body_memory(long long change) {
  // Split by sign so that Decrement gets a positive amount: a change of -4096 subtracts 4096
  // bytes.
  if (change >= 0)
    families_->body_bytes.Increment(static_cast<double>(change));
  else
    families_->body_bytes.Decrement(static_cast<double>(-change));
}

void Metrics::pdf_render(std::string_view outcome, double seconds) {
  families_->pdf_renders.Add({{"outcome", std::string(outcome)}}).Increment();
  // Every outcome is counted, but only successful renders enter the duration histogram, so
  // failures do not skew it.
  if (outcome == "ok") families_->pdf_seconds.Observe(seconds);
}

void Metrics::tracker_push(std::string_view tracker, std::string_view outcome) {
  // One counter series per tracker and outcome pair, such as redmine with failed.
  families_->pushes.Add({{"tracker", std::string(tracker)}, {"outcome", std::string(outcome)}}).Increment();
}

std::string Metrics::text() const {
  std::ostringstream out;
  // Collect takes a snapshot of every registered family, which the serializer writes out in the
  // text exposition format.
  prometheus::TextSerializer().Serialize(out, registry_->Collect());
  return out.str();
}

}  // namespace chronavel
