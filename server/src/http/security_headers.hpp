#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace chronavel::http {

// "sha256-…" of every distinct inline script (one without a src attribute) of a page.
std::vector<std::string> inline_script_hashes(std::string_view html);

// Headers every answer carries: no content-type guessing, no referrer (reset links hold a
// token), no framing; served pages also get a content security policy that allows their own
// scripts and, by hash, the inline ones of the built index.html.
class SecurityHeaders {
 public:
  // Reads `static_dir`/index.html once; an empty dir (no pages served) needs no hashes.
  // `analytics`: the pages may load the session-analytics script (an id is configured).
  SecurityHeaders(const std::string& static_dir, bool analytics);

  void add_to(Response& response, bool api) const;
  const std::string& page_policy() const { return page_policy_; }

 private:
  std::string page_policy_;
};

}  // namespace chronavel::http
