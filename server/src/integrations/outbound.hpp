#pragma once
// Calls to trackers: libcurl with a time limit, an answer size limit and verified TLS.
#include <chrono>
#include <string>
#include <vector>

namespace chronavel::integrations {

// Sets up libcurl and its TLS library once. Call on the main thread at start: TLS state made on a
// worker thread would outlive it.
void init_outbound();

struct OutboundLimits {
  std::chrono::milliseconds timeout{10'000};
  std::size_t max_answer_bytes = 4 * 1024 * 1024;
};

struct OutboundAnswer {
  long status = 0;
  std::string body;
};

// Throws TrackerError when the tracker cannot be reached, is too slow or answers too much.
OutboundAnswer call(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, const OutboundLimits& limits = {});

// Percent-encodes a query value.
std::string url_encode(const std::string& value);

}  // namespace chronavel::integrations
