#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace chronavel::reports {

// The headless browser's switches. Chromium's sandbox needs an unprivileged user and refuses
// to start as root with it, so only a service running as root turns it off.
std::vector<std::string> browser_flags(bool as_root);

// Prints pages to PDF in one long-lived headless Chromium driven over the DevTools pipe: the
// browser starts on the first request and is kept, each document is printed in a tab of its own
// that is blanked and kept for a later document (closed instead when anything went wrong), and a
// browser that died is started again on the next request.
// At most two documents render at once; each is bounded in time. Every failure is an HttpError
// 503 whose sentence says why.
class PdfRenderer {
 public:
  struct Options {
    std::string executable = "/usr/bin/chromium";
    int max_concurrent = 2;
    // Requests allowed to wait for a free slot; the rest are told to try again, so waiting
    // renders can never occupy every worker (the printed page is served by those workers).
    int max_waiting = 1;
    std::chrono::milliseconds bound = std::chrono::seconds(60);
  };
  PdfRenderer();
  explicit PdfRenderer(Options options);
  ~PdfRenderer();
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // A4 with backgrounds, once the page shows an element with the id "pdf-ready".
  std::string render(const std::string& url);

  // The process id of the running browser, 0 when none (tests use it to simulate a crash).
  int browser_pid();

  class Browser;
  struct BrowserGone {};

 private:
  std::shared_ptr<Browser> browser();
  std::string render_with(Browser& browser, const std::string& url,
                          std::chrono::steady_clock::time_point deadline);
  Options options_;
  std::mutex mutex_;
  std::condition_variable slot_freed_;
  int rendering_ = 0, waiting_ = 0;
  std::shared_ptr<Browser> browser_;
};

// The one renderer of the process. The first call sizes it to the service's worker pool: renders
// and requests waiting for one may hold all but one worker, so the printed page can always be
// served by the same service.
PdfRenderer& pdf_renderer(std::size_t worker_threads = 4);

}  // namespace chronavel::reports
