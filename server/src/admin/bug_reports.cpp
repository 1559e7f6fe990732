/*
 * Takes bug reports from signed-in users and lists them for administrators. A submission is
 * checked for field lengths and for the scheme of the recording link. A per-user hourly limit
 * comes next, and then the row is inserted inside c.tx. The listing turns each stored report,
 * together with its author's name and email, into JSON.
 */
#include <boost/json.hpp>

#include "account/rate_limiter.hpp"
#include "account/rules.hpp"
#include "admin/handlers.hpp"
#include "admin/store.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/errors.hpp"

namespace chronavel::admin {

namespace json = boost::json;
using http::Response;

namespace {

// Reports per user and hour: enough for anyone reporting by hand, not for a script filling the table.
constexpr int kReportsPerHour = 10;

RateLimiter& report_limiter() {
  // A function-local static: one limiter for the whole process, built on first use and shared by
  // every request.
  static RateLimiter limiter(kReportsPerHour, std::chrono::hours(1));
  return limiter;
}

// Refuses through bad_request with the field name and the limit, for example "pageUrl must be at
// most 2048 characters.".
std::string bounded(const std::string& text, std::string_view field, std::size_t max) {
  if (account::utf8_length(text) > max)
    bad_request(std::string(field) + " must be at most " + std::to_string(max) + " characters.");
  return text;
}

}  // namespace

Response handle_submit_bug_report(Context& c) {
  const auto& body = c.json();
  auto description = body.required_string("description");
  auto page_url = body.required_string("pageUrl");
  // value_or(std::nullopt) flattens the nested optional, so an absent field and a null both mean
  // no recording.
  auto recording = body.nullable_string("claritySessionUrl").value_or(std::nullopt);
  // The trimmed copy is used only for this check; the description is stored as sent.
  if (account::trim(description).empty()) bad_request("Description is required.");
  bounded(description, "The description", kBugReportDescriptionMax);
  bounded(page_url, "pageUrl", kBugReportUrlMax);
  if (recording) {
    bounded(*recording, "claritySessionUrl", kBugReportUrlMax);
    // Administrators open this link: only a web address may reach them, never script.
    if (recording->rfind("https://", 0) != 0) bad_request("claritySessionUrl must be an https:// address.");
  }
  const auto& user = c.user;
  // Asked only after the body passed every check, so a malformed request gets its 400 before the
  // limiter is consulted.
  if (!report_limiter().allow(user.id))
    throw HttpError(429, "You have sent many bug reports in the last hour. Please try again later.");
  return c.tx([&](soci::session& s) {
    std::string id = crypto::uuid_v4();
    insert_bug_report(s, id, user.id, description, page_url, recording, now_ms());
    return Response::json(json::object{{"id", id}}, 201);
  });
}

Response handle_list_bug_reports(Context& c) {
  return c.tx([&](soci::session& s) {
    json::array out;
    for (const auto& b : bug_reports(s)) {
      json::object o{{"id", b.id},
                     {"userName", b.user_name},
                     {"userEmail", b.user_email},
                     {"description", b.description},
                     {"createdAt", format_iso8601(b.created_at)},
                     {"pageUrl", b.page_url}};
      // A missing link is sent as an explicit null rather than left out.
      o["claritySessionUrl"] = b.recording_url ? json::value(*b.recording_url) : json::value(nullptr);
      out.push_back(std::move(o));
    }
    return Response::json(std::move(out));
  });
}

}  // namespace chronavel::admin
